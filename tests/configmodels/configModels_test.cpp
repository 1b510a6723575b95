/*
 * Fills three table models with hand-made data and checks what a view would read from them: texts,
 * headers, roles and edit flags. The log and announce models take entries directly, while the grid
 * model is filled from a settings object, edited through setData and stored back into it. Most
 * reads go through cell(), which turns one index into text.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "../settings/settingsFixture.h"
#include "advancedGridModel.h"
#include "announceTableModel.h"
#include "logTableModel.h"

namespace mosaro {
namespace {

// An invalid variant converts to an empty string, so a cell without data and a cell with empty
// text compare equal here.
QString cell(const QAbstractItemModel& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role).toString();
}

TEST(LogTableModelTest, RowsShowLevelsTimesAndSystemLines) {
    TLogTableModel model;
    TLogEntry system;
    system.system = true;
    system.level = TLogLevel::NONE;
    system.message = "New month.";
    TLogEntry warning;
    warning.level = TLogLevel::WARNING;
    warning.message = "disk low";
    // The seconds lie 49507 past midnight, which is 13:45:07, and the added 5 gives .005. The
    // expected text has the same clock time, so no zone offset may be applied.
    warning.time = LocalUnixMillis(std::int64_t(1706708707) * 1000 + 5);  // 2024-01-31 13:45:07.005
    model.setEntries({warning, system});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Description");
    EXPECT_EQ(cell(model, 0, 0), "WARNING");
    EXPECT_EQ(cell(model, 0, 2), "13:45:07.005");
    EXPECT_FALSE(cell(model, 0, 1).isEmpty());
    EXPECT_EQ(cell(model, 1, 0), "SYSTEM");
    EXPECT_EQ(cell(model, 1, 1), "");
    EXPECT_EQ(cell(model, 1, 2), "");
    EXPECT_EQ(model.data(model.index(0, 0), TLogTableModel::LevelRole).toInt(), int(TLogLevel::WARNING));
    // Rows are passed as 1, 0 but come out in table order. The copy also differs from the display:
    // the system row gives its raw level NONE and the zero date instead of SYSTEM and blanks.
    EXPECT_EQ(model.copyText({1, 0}),
              "31/01/2024 01:45 PM\t\tWARNING\tdisk low\r\n30/12/1899 12:00 AM\t\tNONE\tNew month.");
}

TEST(AnnounceTableModelTest, PasswordsNeverShow) {
    TAnnounceTableModel model;
    TVirtualListItem e;
    e.name = "cx";
    e.enabled = true;
    e.password = "JQEncSECRET";
    model.setEntries({e});
    // Row -1 appends, so the count goes from 1 to 2.
    model.putEntry(-1, e);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cell(model, 0, 1), "yes");
    // The mask has nine characters for a password of eleven, so it does not reveal the length.
    EXPECT_EQ(cell(model, 0, 5), "*********");
    model.removeEntry(0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), "Default folder");
}

TEST(AdvancedGridModelTest, OnlyValuesEditAndTheEditReachesTheSettings) {
    testing::TestKeyFile key;
    testing::SettingsPlaces places;
    places.write(places.dataFile("Mosaro4.ini"), "[Paths]\r\nVRXRoot=/srv/mosaro/\r\n");
    TVRXSettings settings(places.locations());
    TAdvancedGridModel model;
    model.fill(settings);
    int port = -1, level = -1, scramble = -1;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString name = cell(model, r, 1);
        // The first row named Port wins, since the name may occur in more than one section.
        if (name == "Port" && port < 0) port = r;
        if (name == "LogLevel") level = r;
        if (name == "ScrambleXML") scramble = r;
    }
    ASSERT_GE(port, 0);
    EXPECT_EQ(model.data(model.index(level, 2), TAdvancedGridModel::EditorRole).toInt(),
              TAdvancedGridModel::LogLevelEditor);
    EXPECT_EQ(model.data(model.index(scramble, 2), TAdvancedGridModel::EditorRole).toInt(),
              TAdvancedGridModel::BooleanEditor);
    EXPECT_FALSE(model.flags(model.index(port, 1)) & Qt::ItemIsEditable);
    QSignalSpy edits(&model, &TAdvancedGridModel::edited);
    // Column 1 holds the name and refuses the edit without a signal; the count of 1 below covers
    // this call as well as the accepted one.
    EXPECT_FALSE(model.setData(model.index(port, 1), "x"));
    EXPECT_TRUE(model.setData(model.index(level, 2), "FINEST"));
    EXPECT_EQ(edits.count(), 1);
    model.store(settings);
    EXPECT_EQ(settings.getLogLevel(), "FINEST");
    EXPECT_EQ(TAdvancedGridModel::logLevelChoices().front(), "ALL");
}

}  // namespace
}  // namespace mosaro
