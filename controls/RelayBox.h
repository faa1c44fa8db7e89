#pragma once
// The six relays of a unit: per relay a latch button with the relay's name, a momentary button "M",
// a state lamp and a lock box. The panel only shows what its owner sets and reports the operator's
// presses and lock clicks as events.
#include "controls/GdiControl.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRectF>
#include <array>
#include <cstdint>

// Geometry of the relay panel in twips, before snapping to pixels (relay 0's column).
struct RelayBoxLayout {
    std::int32_t W = 0, H = 0; // pixels
    double S = 0;              // lamp size
    std::int32_t X = 0;        // lamp centre
    std::int16_t B = 0, L = 0, T = 0;
    double latchFontPt = 0, momFontPt = 0;
};
RelayBoxLayout relayBoxLayout(std::int32_t widthTwips, std::int32_t heightTwips);

// The momentary button: any mouse button pressed on it is reported before the press is handled.
class RelayMomButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
signals:
    void mouseDown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The lock box: a caption-less check box of a fixed small size. Its box is drawn to fit that size,
// so that it shows whole however large the style's own check box would be.
class RelayLockBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class RelayBox : public GdiControl {
    Q_OBJECT
public:
    static constexpr int kRelayCount = 6;
    explicit RelayBox(QWidget* parent = nullptr);

    // Indexed properties: Index 0 to 5; anything else throws ControlError and changes nothing.
    QString ButtonCaption(std::int16_t Index) const;
    void setButtonCaption(std::int16_t Index, const QString& newvalue);
    // Permission for the relay's controls (the owner's access level); kept per relay.
    bool ButtonEnabled(std::int16_t Index) const;
    void setButtonEnabled(std::int16_t Index, bool Enabled);
    bool ButtonState(std::int16_t Index) const;
    void setButtonState(std::int16_t Index, bool State);
    bool LockState(std::int16_t Index) const;
    void setLockState(std::int16_t Index, bool State);
    void setShowLEDState(std::int16_t Index, bool newvalue);
    // The control's own enabled flag (grey panel when false); kept apart from QWidget's.
    bool Enabled() const { return m_Enabled; }
    void setEnabled(bool value);

    QPushButton* cmdRelayLatch(int i) const { return m_latch.at(std::size_t(i)); }
    RelayMomButton* cmdRelayMom(int i) const { return m_mom.at(std::size_t(i)); }
    LampImage* imgState(int i) const { return m_lamp.at(std::size_t(i)); }
    QCheckBox* chkLock(int i) const { return m_lock.at(std::size_t(i)); }
    const RelayBoxLayout& layout() const { return m_layout; }

signals:
    void LeftClickLatch(std::int16_t bIndex);
    void LeftClickMom(std::int16_t bIndex);
    void SetLockState(std::int16_t bIndex, bool bState);

protected:
    void UserControl_Paint() override;
    void UserControl_Resize() override;

private:
    void DrawRelayBox();
    void EnableRelay(int i);
    void cmdRelayLatch_Click(int i);
    void cmdRelayMom_Click(int i);
    void cmdRelayMom_MouseDown(int i);
    void chkLock_Click(int i);
    static void checkIndex(std::int16_t Index);

    struct Relay {
        QString caption;
        bool state = false;
        bool locked = false;
        bool permitted = false;
    };
    std::array<Relay, kRelayCount> m_relays;
    std::array<QPushButton*, kRelayCount> m_latch{};
    std::array<RelayMomButton*, kRelayCount> m_mom{};
    std::array<LampImage*, kRelayCount> m_lamp{};
    std::array<RelayLockBox*, kRelayCount> m_lock{};
    bool m_Enabled = true;
    bool m_suppressLockEvent = false;
    RelayBoxLayout m_layout;
};
