/*
 * Appends one letter to the bundle's name: bundle 1234 unpacks into 1234f.
 */
#include "bundle/attachmentsstuff.h"

namespace velloq::attachmentsStuff {

FolderItem getAttachmentFolderFromBundle(const FolderItem& bundle)
{
    return bundle.parent().child(bundle.name() + "f");
}

} // namespace velloq::attachmentsStuff
