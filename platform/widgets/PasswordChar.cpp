#include "platform/widgets/PasswordChar.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The application's style with another password character. Drawing is left to the application's
// style; only the one hint differs.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar mask)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_mask(mask)
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_mask.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_mask;
};

} // namespace

void setPasswordChar(QLineEdit* box, QChar mask)
{
    // A widget does not own the style it is given, and it still looks at its style while it is
    // being destroyed, whenever that is; so there is one style per character, never freed.
    static auto* const styles = new QHash<QChar, PasswordCharStyle*>;
    PasswordCharStyle*& style = (*styles)[mask];
    if (!style)
        style = new PasswordCharStyle(mask);
    box->setEchoMode(QLineEdit::Password);
    box->setStyle(style);
}
