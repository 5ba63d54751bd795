/*
 * Ties the Networking tab's controls to its model. Handlers pass each user change to the model,
 * and showModel then copies the model's whole state back, because one box can change what the
 * others allow. Loading and Factory Defaults fill the model first and end in the same showModel.
 * The port and password are judged as a pair in checkBeforeLeaving, not while they are typed.
 */
#include "ui/preferences/networkingtab.h"

#include "ui/preferences/preferencesform.h"

#include <QFontMetrics>
#include <QSignalBlocker>

namespace velloq {

// The scan list callback takes the services from parts because the model, the first member, is
// built before the services member. Bonjour's presence is asked once, here.
networkingTabPage::networkingTabPage(const preferencesTabParts& parts)
    : model(
        parts.edits,
        [&services = parts.services](std::string& ranges, std::int32_t& timeout, std::int32_t& maxConnections) {
            return services.editScanList(ranges, timeout, maxConnections);
        },
        parts.services.bonjourAvailable())
    , form(parts.form.networking)
    , services(parts.services)
{
    form.listenPort_txt->init(false, "0123456789");
    form.listenPort_txt->setMaxLength(int(networkingTabModel::portDigits));
    form.listenPort_txt->beep = [this] { services.beep(); };
    // The empty list refuses no character, so a password may contain anything the field accepts.
    form.netPass_txt->init(true, "");
    const auto edit = [this](QCheckBox* box, void (networkingTabModel::*set)(bool)) {
        QObject::connect(box, &QCheckBox::toggled, [this, set](bool on) {
            (model.*set)(on);
            // The boxes' signals are blocked inside showModel, so this refresh does not come back
            // into the handler.
            showModel();
        });
    };
    edit(form.useIPscanning_chk, &networkingTabModel::setIPscanning);
    edit(form.Bonjour_chk, &networkingTabModel::setBonjour);
    edit(form.server_chk, &networkingTabModel::setServer);
    edit(form.directToServer_chk, &networkingTabModel::setDirectToServer);
    QObject::connect(form.listenPort_txt, &QLineEdit::textEdited,
                     [this](const QString& text) { model.setPortText(text.toStdString()); });
    QObject::connect(form.netPass_txt, &QLineEdit::textEdited, [this](const QString& text) {
        model.setPassword(text.toStdString());
        // The note depends on the password's text, so it is renewed at each keystroke.
        showNotes();
    });
    QObject::connect(form.editScanList_but, &QPushButton::clicked, [this] { model.editScanList(); });
    form.Bonjour_chk->setEnabled(model.bonjourEnabled());
}

void networkingTabPage::load(hash&, hash& networking, hash&)
{
    model.setup_networking(networking, services.node(), false);
    showModel();
    // The tab opens with the insertion point after the port: a key pressed
    // on opening must not replace it. Only a refused port is selected, to be typed anew.
    form.listenPort_txt->deselect();
    form.listenPort_txt->end(false);
}

void networkingTabPage::resetToFactory(hash&, hash& networkingDefaults)
{
    // The password field keeps its text: the model takes a password from the table only when
    // record is false.
    model.setup_networking(networkingDefaults, services.node(), true);
    showModel();
}

bool networkingTabPage::checkBeforeLeaving()
{
    // The port comes first and a refusal ends the check, so the user sees one alert at a time.
    if (!model.checkPort(true)) {
        form.listenPort_txt->setFocus();
        form.listenPort_txt->selectAll();
        return false;
    }
    if (!model.checkPassword(true)) {
        // Nothing needs selecting: the password is refused only when it is empty.
        form.netPass_txt->setFocus();
        return false;
    }
    return true;
}

void networkingTabPage::showModel()
{
    const auto show = [](QCheckBox* box, bool checked) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    };
    // setText moves the insertion point to the end and drops the selection and the undo history,
    // so a field that already holds the right text is left alone when a box is ticked.
    if (form.listenPort_txt->text().toStdString() != model.portText) {
        const QSignalBlocker quiet(form.listenPort_txt);
        form.listenPort_txt->setText(QString::fromStdString(model.portText));
    }
    if (form.netPass_txt->text().toStdString() != model.password) {
        const QSignalBlocker quiet(form.netPass_txt);
        form.netPass_txt->setText(QString::fromStdString(model.password));
    }
    show(form.useIPscanning_chk, model.useIPscanning);
    show(form.Bonjour_chk, model.useBonjour);
    show(form.server_chk, model.server);
    show(form.directToServer_chk, model.directToServer);
    form.editScanList_but->setEnabled(model.editScanListEnabled());
    form.server_chk->setEnabled(model.serverEnabled());
    form.directToServer_chk->setEnabled(model.directToServerEnabled());
    showNotes();
}

void networkingTabPage::showNotes()
{
    form.netPassNote_lbl->setText(QString::fromStdString(model.passwordNote()));
    // The tool tips carry the full sentence, the label only a short form such as ("Ann" serves
    // here). An empty note clears all three.
    const QString serverNote = QString::fromStdString(model.serverBoxNote());
    form.server_chk->setToolTip(serverNote);
    form.serverNote_lbl->setToolTip(serverNote);
    const QString shortNote =
        serverNote.isEmpty()
            ? QString()
            : QStringLiteral("(\"") + QString::fromStdString(model.nearbyServerName()) + "\" serves here)";
    // Cutting in the middle keeps the closing words visible beside a long name. The cut fits the
    // label's width at the time of this call.
    form.serverNote_lbl->setText(
        QFontMetrics(form.serverNote_lbl->font()).elidedText(shortNote, Qt::ElideMiddle, form.serverNote_lbl->width()));
}

} // namespace velloq
