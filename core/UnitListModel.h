#pragma once
// The unit list: one row per unit of the registry, in the order the units were added. A row is the
// unit's key (its text), whether the unit is connected (its tick), its display cells by column key
// and its status lamp. The model owns these; the main window's list only shows them, and a program
// of the model alone polls its units through them. The list also owns the main poll timer.
//
// A row is named by its unit key and found as the first row whose key equals it, case ignored;
// calls naming a row that does not exist change nothing and read as empty.

#include "core/KeyFolding.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class VbTimer;

class UnitListModel : public QObject {
    Q_OBJECT
public:
    // The columns in the main list's order; column 0 ("host") is the row's key.
    static constexpr int kColumns = 8;
    static const QStringList& columnKeys();
    // The position of the column with this key; throws VbError 35601 ("Element not found") for a
    // key no column has, as the list itself does.
    static int columnIndex(const QString& column);

    explicit UnitListModel(QObject* parent = nullptr);
    ~UnitListModel() override;

    int count() const { return int(m_rows.size()); }
    // The position of the unit's row; -1 when it has none.
    int find(const QString& unit) const;
    bool has(const QString& unit) const { return find(unit) >= 0; }

    // Appends a row for the unit: not connected, every other cell empty, no lamp.
    void append(const QString& unit);
    // No rows.
    void clear();
    // The row's key becomes newKey.
    void rename(const QString& unit, const QString& newKey);

    bool connected(const QString& unit) const;
    void setConnected(const QString& unit, bool connected);
    QString cell(const QString& unit, const QString& column) const;
    // Writes the cell only when its text differs.
    void setCell(const QString& unit, const QString& column, const QString& text);
    // The status lamp: "green", "yellow", "red" or "black" ("" before any was set).
    QString icon(const QString& unit) const;
    void setIcon(const QString& unit, const QString& icon);

    // By position, for the views.
    QString keyAt(int position) const { return cellAt(position, 0); }
    QString cellAt(int position, int column) const;
    bool connectedAt(int position) const;
    QString iconAt(int position) const;

    // The main poll timer (tmrDownload): interval 0 (never ticks) until start-up sets it. Each tick
    // runs one turn of the poll loop (UnitServices::pollTurn, core/UnitRegistry.h).
    VbTimer* tmrDownload = nullptr;

    // Back to the start: no rows, the poll timer stopped with interval 0. For tests.
    void reset();

signals:
    void rowAppended(int position);
    void rowsCleared();
    // A cell's text changed; column 0 is the key.
    void cellChanged(int position, int column);
    void connectedChanged(int position, bool connected);
    void iconChanged(int position, const QString& icon);

private:
    struct Row {
        std::array<QString, kColumns> cells;
        bool connected = false;
        QString icon;
    };
    Row* rowOf(const QString& unit);
    const Row* rowOf(const QString& unit) const;

    std::vector<Row> m_rows;
    Positions m_byKey; // positions by folded key
};

// The program's unit list.
UnitListModel& unitListModel();

// The unit list by unit key, for the model's procedures.
namespace UnitList {
bool has(const QString& unit);
bool checked(const QString& unit);
void setChecked(const QString& unit, bool checked);
QString cell(const QString& unit, const QString& column);
void setCell(const QString& unit, const QString& column, const QString& text);
QString icon(const QString& unit);
void setIcon(const QString& unit, const QString& icon);
} // namespace UnitList
