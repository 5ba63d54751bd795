#include "ui/preferences/fieldrule.h"

#include "ui/dialogs/editfieldkeychecker.h"

#include <QValidator>

namespace velloq {
namespace {

// The field's whole text against the rule: every text the window sets obeys
// it, so the whole text breaks it exactly when what an edit added does.
class ruleValidator : public QValidator {
public:
    ruleValidator(QObject* parent, keyCheckerRule rule, std::function<void()> beep)
        : QValidator(parent), rule_(std::move(rule)), beep_(std::move(beep))
    {
    }
    State validate(QString& input, int&) const override
    {
        if (rule_.textOk(input))
            return Acceptable;
        if (beep_)
            beep_();
        return Invalid;
    }

private:
    keyCheckerRule rule_;
    std::function<void()> beep_;
};

} // namespace

void keepFieldToRule(QLineEdit& field, bool exclude, const std::string& chars, int maxLength,
                     std::function<void()> beep)
{
    keyCheckerRule rule;
    rule.init(exclude, chars);
    field.setValidator(new ruleValidator(&field, rule, std::move(beep)));
    if (maxLength > 0)
        field.setMaxLength(maxLength);
}

} // namespace velloq
