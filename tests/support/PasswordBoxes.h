#pragma once
// What a password box shows once the operator has typed into it: its echo, and its picture next to
// that of a plain box showing the expected echo as ordinary text.
#include "tests/support/RenderPictures.h"

#include <QImage>
#include <QLineEdit>
#include <QTest>

// Types `typed` into the emptied `box` and checks that it keeps the text and shows one `mask` per
// character, drawn exactly as a plain box of the same size, font and colours draws those characters.
// The picture is kept (under the render script) as `pictureName`.
inline void verifyPasswordEcho(QLineEdit* box, const QString& typed, QChar mask, const QString& pictureName)
{
    box->clear();
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), typed);
    const QString echo(typed.size(), mask);
    QCOMPARE(box->displayText(), echo);

    // The reference sits beside the box in the same window, so that both are drawn in the same
    // window state; neither has the focus, so no text cursor is drawn.
    box->clearFocus();
    QLineEdit plain(box->parentWidget());
    plain.setFont(box->font());
    plain.setPalette(box->palette());
    plain.setFrame(box->hasFrame());
    plain.setAlignment(box->alignment());
    plain.setGeometry(box->geometry());
    plain.setText(echo);
    plain.setEnabled(box->isEnabled());
    const QImage shown = box->grab().toImage();
    render::picture(box, pictureName);
    QVERIFY2(shown == plain.grab().toImage(),
             qPrintable(pictureName + QStringLiteral(": the echo is not drawn as ") + echo));
}
