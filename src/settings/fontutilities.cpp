#include "settings/fontutilities.h"

#include "foundation/betastuff.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace velloq::fontUtilities {

void fontUtilsFillFontMenu(FontMenu& menu, const InstalledFonts& fonts, const std::string& font)
{
    try {
        int index = -1;
        for (int i = 0; i < fonts.fontCount(); ++i) {
            const std::string name = fonts.fontName(i);
            menu.addRow(name);
            if (text::equalsIgnoringCase(name, font))
                index = i;
            yieldToOtherThreads();
        }
        if (index >= 0)
            menu.setListIndex(index);
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "fillFontMenu");
    }
}

} // namespace velloq::fontUtilities
