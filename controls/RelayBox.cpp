/*
 * Builds and lays out a panel of relay rows, each with a latch button, a momentary button, a lamp
 * and a lock box, kept in parallel arrays with a Relay record per index. Clicks and lock toggles
 * become signals carrying the relay index. Indexed properties check the index and throw
 * ControlError 340 when out of range. UserControl_Resize computes relayBoxLayout and places relays
 * 0 to 5 in two columns of three, each child relative to siblings placed before it; DrawRelayBox
 * paints the panel and reapplies each row's enabled state.
 */
#include "controls/RelayBox.h"

#include "controls/frmImgLeds.h"
#include "controls/modGdiDrawing.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

using namespace modGdiDrawing;

namespace {
// The lock box keeps this size; resizing reads it back through twipsGeometry.
constexpr double kLockBoxWidth = 195; // twips, never resized
constexpr double kLockBoxHeight = 210;

// The picture every relay button carries: a small switch contact.
QIcon relayButtonIcon()
{
    // Built once, on first use, and shared by every button.
    static const QIcon icon = [] {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(2, 11), QPointF(6, 11));
        p.drawLine(QPointF(6, 11), QPointF(12, 5));
        p.drawLine(QPointF(11, 11), QPointF(14, 11));
        p.setBrush(QColor(60, 60, 60));
        p.drawEllipse(QPointF(6, 11), 1.5, 1.5);
        p.drawEllipse(QPointF(11, 11), 1.5, 1.5);
        p.end();
        // White is the picture's transparent colour.
        QImage masked = img.convertToFormat(QImage::Format_ARGB32);
        // Only exact white is cleared; antialiased edge pixels stay opaque.
        for (int y = 0; y < masked.height(); ++y)
            for (int x = 0; x < masked.width(); ++x)
                if (masked.pixel(x, y) == qRgb(255, 255, 255))
                    masked.setPixel(x, y, qRgba(0, 0, 0, 0));
        return QIcon(QPixmap::fromImage(masked));
    }();
    return icon;
}

// A relay name is shown as it stands: "&" is not a keyboard shortcut.
QString asButtonText(const QString& caption)
{
    QString text = caption;
    // Doubling shows a literal ampersand: "Pump & Fan" becomes "Pump && Fan".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
// Gives a button the largest font up to `pt` (and picture up to 16 pixels) at which its caption
// shows whole: the picture gives way first, then the font.
void fitButtonCaption(QPushButton* b, double pt)
{
    QString text = b->text();
    // Undoes the doubling so the measured text is what is shown.
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    // The room left is the width minus both frames and a 4px margin.
    const double room = b->width() - 2 * frame - 4;
    const double tall = b->height() - 2 * frame;
    QFont f = b->font();
    auto fits = [&](double size, int picture) {
        f.setPointSizeF(size);
        const QFontMetricsF fm(f);
        // The picture and a 4px gap count towards the width; the line height must fit inside the
        // frame.
        return (picture > 0 ? picture + 4 : 0) + fm.horizontalAdvance(text) <= room && fm.height() <= tall;
    };
    pt = std::max(1.0, pt);
    int picture = 16;
    // The picture tries 16, 14, 12, 10 and 8 pixels; if 8 still fails it is dropped (0).
    while (picture >= 8 && !fits(pt, picture))
        picture -= 2;
    if (picture < 8)
        picture = 0;
    // Then the font shrinks in 0.5pt steps; at 1pt it stays even if the text is still too wide.
    while (pt > 1 && !fits(pt, picture))
        pt = std::max(1.0, pt - 0.5);
    f.setPointSizeF(pt);
    b->setFont(f);
    b->setIconSize(QSize(picture, picture));
}
} // namespace

RelayBoxLayout relayBoxLayout(std::int32_t widthTwips, std::int32_t heightTwips)
{
    RelayBoxLayout l;
    const double W = widthTwips, H = heightTwips;
    l.W = TwipsToPixels(widthTwips, false);
    l.H = TwipsToPixels(heightTwips, true);
    // Font sizes follow the pixel height: H = 120 gives 8.4pt for latch buttons and 9.6pt for
    // momentary ones.
    l.latchFontPt = 0.07 * l.H;
    l.momFontPt = 0.08 * l.H;
    // X is 12% and S 10% of the smaller of width and height. For 6000x3000 twips: X = 360, S =
    // 300, B = (6000-1200)*0.45 = 2160, L = 810, T = 240.
    l.X = std::int32_t(roundHalfEven(0.12 * W));
    if (0.12 * H < l.X)
        l.X = std::int32_t(roundHalfEven(0.12 * H));
    l.S = 0.1 * H;
    if (0.1 * W < l.S)
        l.S = 0.1 * W;
    l.B = toInt16((W - 4 * l.S) * 0.45);
    l.L = toInt16(0.27 * H);
    l.T = toInt16(0.08 * H);
    return l;
}

void RelayMomButton::mousePressEvent(QMouseEvent* event)
{
    // Emitted before the base handling, so mouseDown arrives ahead of the button's own press
    // handling.
    emit mouseDown();
    QPushButton::mousePressEvent(event);
}

void RelayLockBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator is drawn as a square of the smaller side, centred.
    const int side = qMin(width(), height());
    option.rect = QRect((width() - side) / 2, (height() - side) / 2, side, side);
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
}

RelayBox::RelayBox(QWidget* parent) : GdiControl(parent)
{
    for (int i = 0; i < kRelayCount; ++i) {
        const std::size_t n = std::size_t(i);
        auto* latch = new QPushButton(this);
        latch->setToolTip(QStringLiteral("Latch/Unlatch Relay"));
        latch->setFont(QFont(QStringLiteral("Arial")));
        latch->setIcon(relayButtonIcon());
        auto* mom = new RelayMomButton(QStringLiteral("M"), this);
        mom->setToolTip(QStringLiteral("Momentary"));
        mom->setFont(QFont(QStringLiteral("Arial")));
        mom->setIcon(relayButtonIcon());
        auto* lamp = new LampImage(this);
        auto* lock = new RelayLockBox(this);
        lock->setToolTip(QStringLiteral("Lock relay state (disable manual and automatic operation)"));
        // Placed at the origin only to give it its fixed size; resizing moves it and keeps that
        // size.
        placeTwips(lock, 0, 0, kLockBoxWidth, kLockBoxHeight);
        m_latch[n] = latch;
        m_mom[n] = mom;
        m_lamp[n] = lamp;
        m_lock[n] = lock;

        // Each lambda captures its index, so every row shares the same handlers.
        connect(latch, &QPushButton::clicked, this, [this, i] { cmdRelayLatch_Click(i); });
        connect(mom, &RelayMomButton::mouseDown, this, [this, i] { cmdRelayMom_MouseDown(i); });
        connect(mom, &QPushButton::clicked, this, [this, i] { cmdRelayMom_Click(i); });
        connect(lock, &RelayLockBox::toggled, this, [this, i] { chkLock_Click(i); });

        m_relays[n] = Relay{QStringLiteral("Relay %1").arg(i + 1), false, false, false};
        latch->setText(asButtonText(m_relays[n].caption));
        lamp->setPicture(frmImgLeds::instance().imgLED(LedGrey));
        EnableRelay(i);
    }
}

void RelayBox::checkIndex(std::int16_t Index)
{
    // Every indexed property checks its index first.
    if (Index < 0 || Index >= kRelayCount)
        throw ControlError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(Index));
}

QString RelayBox::ButtonCaption(std::int16_t Index) const
{
    checkIndex(Index);
    return m_relays[std::size_t(Index)].caption;
}

void RelayBox::setButtonCaption(std::int16_t Index, const QString& newvalue)
{
    checkIndex(Index);
    m_latch[std::size_t(Index)]->setText(asButtonText(newvalue));
    m_relays[std::size_t(Index)].caption = newvalue;
    // Until a layout exists, the caption is fitted at the next resize instead.
    if (m_layout.W != 0)
        fitButtonCaption(m_latch[std::size_t(Index)], m_layout.latchFontPt);
}

bool RelayBox::ButtonEnabled(std::int16_t Index) const
{
    checkIndex(Index);
    return m_relays[std::size_t(Index)].permitted;
}

void RelayBox::setButtonEnabled(std::int16_t Index, bool Enabled)
{
    checkIndex(Index);
    m_relays[std::size_t(Index)].permitted = Enabled;
    EnableRelay(Index);
}

bool RelayBox::ButtonState(std::int16_t Index) const
{
    checkIndex(Index);
    return m_relays[std::size_t(Index)].state;
}

void RelayBox::setButtonState(std::int16_t Index, bool State)
{
    checkIndex(Index);
    Relay& r = m_relays[std::size_t(Index)];
    // An unchanged state leaves the lamp alone; the lamp is its own widget, so no panel repaint is
    // needed.
    if (r.state == State)
        return;
    r.state = State;
    m_lamp[std::size_t(Index)]->setPicture(frmImgLeds::instance().imgLED(State ? LedGreen : LedGrey));
}

bool RelayBox::LockState(std::int16_t Index) const
{
    checkIndex(Index);
    return m_relays[std::size_t(Index)].locked;
}

void RelayBox::setLockState(std::int16_t Index, bool State)
{
    checkIndex(Index);
    Relay& r = m_relays[std::size_t(Index)];
    // Only a changed lock touches the box: until the unit reports a different lock, the box keeps
    // what the operator clicked.
    if (r.locked == State)
        return;
    // While the flag is set, chkLock_Click emits nothing, so a lock set here is not reported back
    // as an operator's click.
    m_suppressLockEvent = true;
    r.locked = State;
    m_lock[std::size_t(Index)]->setChecked(State);
    EnableRelay(Index);
    m_suppressLockEvent = false;
}

void RelayBox::setShowLEDState(std::int16_t Index, bool newvalue)
{
    checkIndex(Index);
    m_lamp[std::size_t(Index)]->setVisible(newvalue);
}

void RelayBox::setEnabled(bool value)
{
    if (value == m_Enabled)
        return;
    m_Enabled = value;
    // The panel flag feeds every row's enabled state and the panel colours.
    for (int i = 0; i < kRelayCount; ++i)
        EnableRelay(i);
    requestRepaint();
}

void RelayBox::EnableRelay(int i)
{
    // The access level's permission, the panel's state and the relay's lock all have to allow it.
    const Relay& r = m_relays[std::size_t(i)];
    // The lock box needs only permission and an enabled panel, so a locked relay can still be
    // unlocked. When permitted, enabled and locked, the buttons are off and the lock box is on.
    const bool allowed = r.permitted && m_Enabled;
    const bool operable = allowed && !r.locked;
    m_latch[std::size_t(i)]->setEnabled(operable);
    m_mom[std::size_t(i)]->setEnabled(operable);
    m_lamp[std::size_t(i)]->setEnabled(operable);
    m_lock[std::size_t(i)]->setEnabled(allowed);
}

void RelayBox::cmdRelayLatch_Click(int i)
{
    emit LeftClickLatch(std::int16_t(i));
}

void RelayBox::cmdRelayMom_MouseDown(int i)
{
    // Pressing the momentary button sends the latch signal; its later click emits LeftClickMom.
    cmdRelayLatch_Click(i);
}

void RelayBox::cmdRelayMom_Click(int i)
{
    emit LeftClickMom(std::int16_t(i));
}

void RelayBox::chkLock_Click(int i)
{
    if (m_suppressLockEvent)
        return;
    emit SetLockState(std::int16_t(i), m_lock[std::size_t(i)]->isChecked());
}

void RelayBox::UserControl_Resize()
{
    const double W = twipsWidth();
    const double H = twipsHeight();
    // Everything below reads this layout, so it is computed first.
    step([&] { m_layout = relayBoxLayout(std::int32_t(W), std::int32_t(H)); });
    const RelayBoxLayout& l = m_layout;
    step([&] {
        // Base font sizes; fitButtonCaption later shrinks each button as needed.
        QFont f = m_latch[0]->font();
        f.setPointSizeF(qMax(1.0, l.latchFontPt));
        for (auto* b : m_latch)
            b->setFont(f);
    });
    step([&] {
        QFont f = m_mom[0]->font();
        f.setPointSizeF(qMax(1.0, l.momFontPt));
        for (auto* b : m_mom)
            b->setFont(f);
    });
    const double S = l.S;
    const double lamp = std::abs(S);
    for (auto* img : m_lamp)
        step([&] { placeTwips(img, twipsGeometry(img).left(), twipsGeometry(img).top(), lamp, lamp); });

    // Places the rest of a row once its lamp or latch button stands.
    auto placeAfterLatch = [&](int i) {
        const std::size_t n = std::size_t(i);
        step([&] {
            const QRectF latch = twipsGeometry(m_latch[n]);
            // The momentary button sits right of the latch, 30% of B wide, so latch and momentary
            // together span B.
            placeTwips(m_mom[n], latch.right(), latch.top(), 0.3 * l.B, l.L);
        });
        step([&] {
            const QRectF latch = twipsGeometry(m_latch[n]);
            const QRectF mom = twipsGeometry(m_mom[n]);
            const QRectF box = twipsGeometry(m_lock[n]);
            // The lock box goes right of the momentary button, centred on the latch's middle,
            // keeping its size.
            placeTwips(m_lock[n], mom.right(), latch.top() + latch.height() / 2 - box.height() / 2, box.width(),
                       box.height());
        });
    };
    auto placeFirstRow = [&](int i, double lampLeft) {
        const std::size_t n = std::size_t(i);
        // The lamp is centred on the row: top T + L/2 - S/2.
        step([&] { placeTwips(m_lamp[n], lampLeft, l.T + l.L / 2.0 - lamp / 2, lamp, lamp); });
        step([&] {
            const QRectF img = twipsGeometry(m_lamp[n]);
            placeTwips(m_latch[n], img.right(), l.T, 0.7 * l.B, l.L);
        });
        placeAfterLatch(i);
    };
    // The first column's lamp is centred on X.
    placeFirstRow(0, l.X - S / 2);
    step([&] {
        // The second column starts half of S past the end of row 0. In the 6000x3000 example,
        // before snapping: 510 + 1512 + 648 + 195 + 150 = 3015.
        const double left = twipsGeometry(m_latch[0]).left() + twipsGeometry(m_latch[0]).width()
                            + twipsGeometry(m_mom[0]).width() + twipsGeometry(m_lock[0]).width() + S / 2;
        placeFirstRow(3, left);
    });
    for (int i : {1, 2, 4, 5}) {
        // c is the column's first relay (0 or 3); r is the row within it (1 or 2).
        const int c = i < 3 ? 0 : 3;
        const int r = i - c;
        const std::size_t n = std::size_t(i);
        step([&] {
            // Rows are L+40 apart: with L = 810 and T = 240, rows 1 and 2 start at 1090 and 1940.
            const double top = toInt16(double(l.L + 40) * r + l.T);
            placeTwips(m_latch[n], twipsGeometry(m_latch[std::size_t(c)]).left(), top, 0.7 * l.B, l.L);
        });
        step([&] {
            const QRectF latch = twipsGeometry(m_latch[n]);
            const QRectF img = twipsGeometry(m_lamp[n]);
            // The lamp goes left of its latch, centred on the row, keeping the size given earlier.
            placeTwips(m_lamp[n], latch.left() - img.width(), latch.top() + l.L / 2.0 - lamp / 2, img.width(),
                       img.height());
        });
        placeAfterLatch(i);
    }
    for (int i = 0; i < kRelayCount; ++i) {
        // Fitting reads the buttons' final sizes, so it runs after every button is placed.
        step([&] { fitButtonCaption(m_latch[std::size_t(i)], l.latchFontPt); });
        step([&] { fitButtonCaption(m_mom[std::size_t(i)], l.momFontPt); });
    }
    // Comes last: the kept picture takes the layout's size and one repaint follows.
    finishResize(l.W, l.H);
}

void RelayBox::UserControl_Paint()
{
    DrawRelayBox();
}

void RelayBox::DrawRelayBox()
{
    if (!beginDrawing(m_layout.W))
        return;
    // Enabled and disabled panels use different colour sets over the window background.
    if (m_Enabled)
        DrawPanel(m_dc, 0, 0, m_layout.W, m_layout.H, RGB(248, 248, 248), RGB(48, 192, 48), RGB(32, 144, 32),
                  kWindowBackColor);
    else
        DrawPanel(m_dc, 0, 0, m_layout.W, m_layout.H, RGB(224, 224, 224), RGB(160, 160, 160), RGB(80, 80, 80),
                  kWindowBackColor);
    // Each drawing reapplies every row's enabled state.
    for (int i = 0; i < kRelayCount; ++i)
        EnableRelay(i);
    update();
}
