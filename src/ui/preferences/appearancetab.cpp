/*
 * Passes each change of a control to the model and redraws the sample list and the colour strip
 * from the model's state where the change affects them. load and resetToFactory run the other way:
 * they fill the model from a settings table, then the controls with their signals blocked, so that
 * nothing shown comes back as an edit. The row height is measured from the list's font, and both
 * the row layout and the hover lookup rely on it. The form's widgets must outlive the page.
 */
#include "ui/preferences/appearancetab.h"

#include "settings/fontutilities.h"
#include "settings/styletargets.h"
#include "ui/controls/qtfontstyle.h"
#include "ui/controls/qtinstalledfonts.h"
#include "ui/preferences/preferencesform.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <functional>

namespace velloq {
namespace {

QColor qColour(Color c)
{
    return QColor(c.red, c.green, c.blue);
}

// Each row keeps the font it stands for as its data.
class comboFonts : public FontMenu {
public:
    explicit comboFonts(QComboBox& menu)
        : menu_(menu)
    {
    }
    void addRow(const std::string& text, const std::string& font) override
    {
        menu_.addItem(QString::fromStdString(text), QString::fromStdString(font));
    }
    void setListIndex(int index) override { menu_.setCurrentIndex(index); }

private:
    QComboBox& menu_;
};

// The sample rows: white and light blue by turns, the name in the colour of
// a reachable or unreachable person, also when the row is highlighted.
class sampleRows : public QStyledItemDelegate {
public:
    // The model and the row height are held by reference, so a new colour or height shows at the
    // next layout or paint without telling the delegate.
    sampleRows(QObject* parent, const appearanceTabModel& model, const int& rowHeight)
        : QStyledItemDelegate(parent)
        , model_(model)
        , rowHeight_(rowHeight)
    {
    }
    void paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const bool selected = option.state & QStyle::State_Selected;
        g->fillRect(option.rect, selected ? option.palette.highlight().color()
                                          : qColour(appearanceTabModel::sampleRowBackground(row)));
        g->setFont(option.font);
        g->setPen(qColour(appearanceTabModel::sampleRowReachable(row) ? model_.onlineColor : model_.offlineColor));
        g->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The height is the measured one and not the base class's hint, because samplePointerAt
        // finds a row by dividing by this same number.
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_};
    }

private:
    const appearanceTabModel& model_;
    const int& rowHeight_;
};

class eventHook : public QObject {
public:
    explicit eventHook(std::function<void(QObject*, QEvent*)> seen)
        : seen_(std::move(seen))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        seen_(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> seen_;
};

} // namespace

appearanceTabPage::appearanceTabPage(const preferencesTabParts& parts)
    : model(parts.edits)
    , form(parts.form.appearance)
    , services(parts.services)
{
    form.textSize_txt->init(false, "0123456789");
    // Two digits are enough for the largest size, 72. A number below the range, such as 3, can
    // still be typed; the model turns it into 6.
    form.textSize_txt->setMaxLength(int(appearanceTabModel::sizeDigits));
    form.textSize_txt->beep = [this] { services.beep(); };
    form.transparency_lbl->setToolTip(
        QStringLiteral("Set how transparent the main window should be when not hidden on edge of screen."));
    form.speed_lbl->setToolTip(
        QStringLiteral("Set how quickly the main window should slide to and from hiding on the edge of the screen."));
    form.sampleList->setItemDelegate(new sampleRows(form.sampleList, model, rowHeight));
    form.sampleList->setMouseTracking(true);
    form.homeColor_cnv->Paint = [this](QPainter& g) {
        g.fillRect(form.homeColor_cnv->rect(), qColour(model.homeColor));
    };

    // One filter serves both widgets. Moves are watched on the viewport, since that is the part of
    // a list view that receives the mouse, and their y is then in the coordinates indexAt expects.
    pointerWatch = std::make_unique<eventHook>([this](QObject* watched, QEvent* event) {
        if (watched == form.sampleList->viewport() && event->type() == QEvent::MouseMove)
            samplePointerAt(static_cast<QMouseEvent*>(event)->position().toPoint().y());
        else if (watched == form.transparent_sldr && event->type() == QEvent::Enter)
            model.pointerEnteredTransparency();
        else if (watched == form.transparent_sldr && event->type() == QEvent::Leave)
            model.pointerLeftTransparency();
    });
    form.sampleList->viewport()->installEventFilter(pointerWatch.get());
    form.transparent_sldr->installEventFilter(pointerWatch.get());

    // activated is sent for a choice by the user and not for setCurrentIndex. toggled and
    // valueChanged below follow changes by the program too, which is why showModel blocks them.
    QObject::connect(form.textFont_pop, &QComboBox::activated, [this] {
        model.setFont(form.textFont_pop->currentData().toString().toStdString());
        setSampleStyle();
    });
    QObject::connect(form.bold_chk, &QCheckBox::toggled, [this](bool on) {
        model.setBold(on);
        setSampleStyle();
    });
    QObject::connect(form.italic_chk, &QCheckBox::toggled, [this](bool on) {
        model.setItalic(on);
        setSampleStyle();
    });
    // Each keystroke counts: typing 12 into an empty field sets size 6 for the 1, then size 12
    // after the 2.
    QObject::connect(form.textSize_txt, &QLineEdit::textEdited, [this](const QString& size) {
        model.setSizeText(size.toStdString());
        setSampleStyle();
    });
    QObject::connect(form.onlineColor_but, &QPushButton::clicked,
                     [this] { pickColour(&appearanceTabModel::setOnlineColor, model.onlineColor); });
    QObject::connect(form.offlineColor_but, &QPushButton::clicked,
                     [this] { pickColour(&appearanceTabModel::setOfflineColor, model.offlineColor); });
    QObject::connect(form.homeColor_but, &QPushButton::clicked,
                     [this] { pickColour(&appearanceTabModel::setHomeColor, model.homeColor); });
    QObject::connect(form.transparent_sldr, &QSlider::valueChanged,
                     [this](int percent) { model.setTransparency(percent); });
    QObject::connect(form.speed_sldr, &QSlider::valueChanged, [this](int speed) { model.setHideSpeed(speed); });
}

appearanceTabPage::~appearanceTabPage()
{
    form.sampleList->viewport()->removeEventFilter(pointerWatch.get());
    form.transparent_sldr->removeEventFilter(pointerWatch.get());
}

void appearanceTabPage::load(hash& prefs, hash&, hash&)
{
    // The preview goes in first, as the model reads the window's present transparency from it
    // while loading.
    model.preview = services.mainWindow();
    model.load(prefs, false);
    showModel();
}

void appearanceTabPage::resetToFactory(hash& prefsDefaults, hash&)
{
    model.preview = services.mainWindow();
    model.load(prefsDefaults, true);
    showModel();
}

void appearanceTabPage::samplePointerAt(int y)
{
    QListWidget& list = *form.sampleList;
    list.setFocus();
    // The top row is not row 0 once the list is scrolled; an empty list has no valid index and
    // counts from 0. With row 0 on top, 18-pixel rows and y 40, the row is 40 / 18 = 2.
    const QModelIndex top = list.indexAt(QPoint(0, 0));
    const int row = appearanceTabModel::hoverRow(y, top.isValid() ? top.row() : 0, rowHeight);
    if (row < 0)
        list.clearSelection();
    else
        list.setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void appearanceTabPage::showModel()
{
    // Signals are blocked because toggled would call setBold or setItalic, which record the style
    // even when it is unchanged.
    const auto show = [](QCheckBox* box, bool checked) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    };
    {
        const QSignalBlocker quiet(form.textSize_txt);
        form.textSize_txt->setText(QString::fromStdString(model.sizeText));
    }
    setSampleStyle();
    show(form.bold_chk, model.style->bold);
    show(form.italic_chk, model.style->italic);
    {
        const QSignalBlocker quiet(form.textFont_pop);
        form.textFont_pop->clear();
        comboFonts rows(*form.textFont_pop);
        fontUtilities::fontUtilsFillFontMenu(rows, QtInstalledFonts(), model.style->font);
    }
    // A stored value outside a slider's range is shown at the nearest end, while the model keeps
    // the stored number: with signals blocked, the slider cannot write its own value back.
    for (QSlider* slider : {form.transparent_sldr, form.speed_sldr}) {
        const QSignalBlocker quiet(slider);
        slider->setValue(slider == form.transparent_sldr ? model.transparency : model.hideSpeed);
    }
    form.homeColor_cnv->update();
}

void appearanceTabPage::setSampleStyle()
{
    // Order counts: the style gives the list its font, the height is measured from it, and only
    // then are the rows laid out, since sizeHint reads that height.
    QtFontStyle target(*form.sampleList);
    model.style->setListBoxStyle(target);
    // The row height is the plain font's line: bold and italic do not enter it.
    rowHeight = target.plainTextHeight();
    form.sampleList->doItemsLayout();
    form.sampleList->viewport()->update();
}

void appearanceTabPage::pickColour(void (appearanceTabModel::*set)(Color), Color current)
{
    // A cancelled dialog returns nothing and leaves both the colour and the change set alone. Both
    // samples are redrawn whichever colour was picked.
    const auto picked = services.chooseColor(current, "");
    if (!picked)
        return;
    (model.*set)(*picked);
    form.homeColor_cnv->update();
    form.sampleList->viewport()->update();
}

} // namespace velloq
