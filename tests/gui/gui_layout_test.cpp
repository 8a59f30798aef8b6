// The device set and window layout kept between runs: what quit writes to the
// store, what the next start-up makes of it, and what happens to a store that
// is damaged or names things that are gone.  Each "run" is the real start-up
// chain on a freshly started simulated board, so a restored window or device
// can only come from the store.
#include <algorithm>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QScrollBar>

#include "engine/cmdline/cmd_tokenize.h"
#include "engine/session/input_line.h"
#include "engine/session/macro_file.h"
#include "base/fe.h"
#include "engine/session/sess_devices.h"
#include "engine/session/version.h"
#include "gui/gui_fe.h"
#include "gui/gui_layout.h"
#include "gui/gui_run.h"
#include "gui/gui_start.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_store.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"

namespace {

class GuiLayout : public GuiBoard {
  protected:
    void SetUp() override
    {
        board_dsps = 2;  // a second core on the chain for device 1
        GuiBoard::SetUp();
    }

    std::string store_path() const { return dir_ + "/store.json"; }

    void write_store(const std::string &json)
    {
        write_file("store.json", json);
        kit::Store::reopen();
    }

    QJsonObject read_store()
    {
        QFile f(QString::fromStdString(store_path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    bool session_has(const std::string &text)
    {
        for (auto &l : session_lines(60))
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    bool ran(const std::string &line)
    {
        for (auto &h : command_history)
            if (line == h) return true;
        return false;
    }
};

int count_windows()
{
    int n = 0;
    for (auto &[rec, form] : window_snapshot())
        if (rec->kind != WIN_BASE && rec->kind != WIN_MAIN) n++;
    return n;
}

QHeaderView *ruler_of(window_record *rec)
{
    QWidget *holder = rec ? rec->dialog->item("Ruler") : nullptr;
    return holder ? holder->findChild<QHeaderView *>() : nullptr;
}

TEST_F(GuiLayout, QuitSavesDevicesAndWindowsAndTheNextStartBringsThemBack)
{
    write_store(R"({"SavePos": 1})");
    start_program();
    // With the switch on and nothing saved yet, start-up opens the first
    // windows, as without a store.
    EXPECT_TRUE(gui_session_window_open());
    EXPECT_TRUE(gui_command_window_open());
    EXPECT_EQ(count_windows(), 2);
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(run("wcommand"));
    // A set-up as a user makes it: a second device with its assembly window,
    // a memory window scrolled into its region, a peripheral register window
    // with wider columns, a watch and a list window, fonts for all windows
    // and then for the register kind, and every window moved.
    ASSERT_TRUE(run("device dv1 vl0 tms0 pos1 78401"));
    ASSERT_TRUE(run("device dv1"));
    ASSERT_TRUE(run("wasm"));
    ASSERT_TRUE(run("device dv0"));
    ASSERT_TRUE(run("wmemory win2 x $100"));
    ASSERT_TRUE(run("wregister ssi0"));
    ASSERT_TRUE(run("wwatch win3"));
    ASSERT_TRUE(run("wlist win2"));
    gui_font_apply(WIN_ALL, QFont("Sans", 11));
    gui_font_apply(WIN_REGISTER, QFont("Serif", 17));
    QHeaderView *ruler = ruler_of(window_find(WIN_REGISTER, 0, 1));
    ASSERT_NE(ruler, nullptr);
    ruler->resizeSection(0, 91);
    ruler->resizeSection(1, 143);

    struct placed {
        int kind, device, number;
        QRect rect;
    } windows[] = {
        {WIN_SESSION, -1, -1, QRect(3, 4, 420, 300)},   {WIN_COMMAND, -1, -1, QRect(430, 5, 400, 260)},
        {WIN_ASM, 1, -1, QRect(40, 310, 380, 250)},     {WIN_MEMORY, 0, 2, QRect(450, 280, 360, 240)},
        {WIN_REGISTER, 0, 1, QRect(60, 90, 300, 420)},  {WIN_WATCH, 0, 3, QRect(500, 30, 310, 200)},
        {WIN_LIST, -1, 2, QRect(20, 440, 330, 180)},
    };
    for (auto &w : windows) {
        window_record *rec = window_find(w.kind, w.device, w.number);
        ASSERT_NE(rec, nullptr) << w.kind;
        rec->dialog->setRect(w.rect);
    }
    // Narrower than the first start made it, still on the screen with its
    // title bar (a window kept partly off the screen comes back on it).
    QRect main_rect = gui_main_form()->rect();
    main_rect.setLeft(main_rect.left() + 15);
    main_rect.setWidth(1000);
    gui_main_form()->setRect(main_rect);
    gui_pump();

    ASSERT_TRUE(run("quit"));
    EXPECT_TRUE(gui_quitting);
    gui_pump();
    EXPECT_EQ(count_windows(), 0);
    EXPECT_EQ(gui_main_form(), nullptr);
    QJsonObject saved = read_store();
    ASSERT_EQ(saved.value("Devices").toArray().size(), 2);
    QJsonObject dev1 = saved.value("Devices").toArray()[1].toObject();
    EXPECT_EQ(dev1.value("DevNum").toInt(), 1);
    EXPECT_EQ(dev1.value("ChainPos").toInt(), 1);
    EXPECT_EQ(dev1.value("DevType").toInt(), dev_find_type("78401"));
    ASSERT_EQ(saved.value("WinPos").toArray().size(), int(std::size(windows)));
    for (const QJsonValue &v : saved.value("WinPos").toArray()) {
        QJsonObject e = v.toObject();
        // Register windows carry the kind's font, every other one the font
        // given to all windows while it was open.
        bool reg = e.value("WinType").toInt() == WIN_REGISTER;
        EXPECT_EQ(e.value("defWinFont").toInt(), reg ? 1 : 0);
        EXPECT_EQ(e.value("WinFont").toString().toStdString(),
                  reg ? "family:Serif-face:Regular-size:17" : "family:Sans-face:Regular-size:11");
    }

    restart_program();
    EXPECT_TRUE(notices.empty()) << notices[0];
    EXPECT_TRUE(ran("device dv1 vl0 tms0 pos1 78401"));
    int vl = -1, tms = -1, pos = -1;
    ASSERT_NE(dev_record(1), nullptr);
    ASSERT_TRUE(link_get_device_position(1, &vl, &tms, &pos));
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(gui_main_form()->rect(), main_rect);
    EXPECT_EQ(count_windows(), int(std::size(windows)));
    for (auto &w : windows) {
        window_record *rec = window_find(w.kind, w.device, w.number);
        ASSERT_NE(rec, nullptr) << w.kind;
        EXPECT_EQ(rec->dialog->rect(), w.rect) << w.kind;
        int points = rec->main_item ? rec->main_item->font().pointSize() : 0;
        EXPECT_EQ(points, w.kind == WIN_REGISTER ? 17 : 11) << w.kind;
        EXPECT_EQ(rec->font.has_value(), w.kind != WIN_REGISTER) << w.kind;
    }
    ASSERT_TRUE(window_font_table[WIN_REGISTER].has_value());
    EXPECT_EQ(window_font_table[WIN_REGISTER]->family().toStdString(), "Serif");
    EXPECT_FALSE(window_font_table[WIN_ALL].has_value());

    // The memory window comes back at its region's start, not where it was.
    const device_type *t = device_types[dev_record(0)->type_index];
    int x = -1;
    for (int i = 0; i < t->region_count; i++)
        if (name_compare_nocase(t->regions[i].name, "x") == 0 && x < 0) x = i;
    ASSERT_GE(x, 0);
    char recreated[64];
    std::snprintf(recreated, sizeof recreated, "wmemory win2 x $%x", unsigned(t->regions[x].low));
    window_record *mem = window_find(WIN_MEMORY, 0, 2);
    EXPECT_EQ(mem->dialog->title(), "Dv00 Memory Win2 x");
    EXPECT_EQ(mem->dialog->itemAs<QScrollBar>("Mem_Scroll")->value(), int(t->regions[x].low));
    EXPECT_TRUE(ran(recreated));
    window_record *reg = window_find(WIN_REGISTER, 0, 1);
    EXPECT_EQ(reg->dialog->title(), "Dv00 Register Win1 ssi0");
    EXPECT_EQ(ruler_of(reg)->sectionSize(0), 91);
    EXPECT_EQ(ruler_of(reg)->sectionSize(1), 143);
    EXPECT_EQ(window_find(WIN_ASM, 1, -1)->dialog->title(), "Dv01 Assembly");
    EXPECT_EQ(window_find(WIN_LIST, -1, 2)->dialog->title(), "List Win2 ");

    // Windows opened now find their own room and cover no restored one:
    // those that stand in the room beside the session and command windows
    // share it with them, the others stay where the saved layout put them.
    std::vector<QWidget *> restored;
    for (auto &w : windows) restored.push_back(window_find(w.kind, w.device, w.number)->dialog->window());
    for (const char *line : {"wsource", "wcalls", "wstack", "wregister"}) ASSERT_TRUE(run(line)) << line;
    gui_pump();
    for (int kind : {WIN_SOURCE, WIN_CALLS, WIN_STACK, WIN_REGISTER}) {
        window_record *added = window_find(kind, 0, kind == WIN_REGISTER ? 2 : -1);
        ASSERT_NE(added, nullptr) << kind;
        for (QWidget *r : restored)
            EXPECT_FALSE(added->dialog->window()->geometry().intersects(r->geometry()))
                << kind << " over " << r->windowTitle().toStdString();
    }
    for (auto &w : windows)
        if (w.kind == WIN_SESSION || w.kind == WIN_COMMAND || w.kind == WIN_WATCH) {
            EXPECT_EQ(window_find(w.kind, w.device, w.number)->dialog->rect(), w.rect) << w.kind;
        }
}

TEST_F(GuiLayout, TheSwitchDecidesWhetherQuitSavesAndItsPresenceWhetherStartRestores)
{
    const std::string layout =
        R"("WinPos": [{"Rect": [10, 10, 300, 200], "WinType": 15, "WinNum": 0, "DevNum": 0}])";
    // Without a stored switch the preferences show it on, and quit does what
    // they show: it saves, and writes the switch with the layout.
    struct {
        std::string store;
        bool quit_saves;      // quit writes "WinPos" (with the session window)
        bool stack_restored;  // start-up makes the saved stack window
        bool defaults;        // start-up opens the session and command windows
    } cases[] = {
        {"{}", true, false, true},
        // Nothing to restore: the first windows all the same.
        {R"({"SavePos": 0})", false, false, true},
        {R"({"SavePos": 1})", true, false, true},
        {"{\"SavePos\": 0, " + layout + "}", false, true, false},
        {"{\"SavePos\": 1, " + layout + "}", true, true, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.store);
        write_store(c.store);
        restart_program();
        EXPECT_EQ(window_find(WIN_STACK, 0, -1) != nullptr, c.stack_restored);
        EXPECT_EQ(gui_session_window_open(), c.defaults);
        EXPECT_EQ(gui_command_window_open(), c.defaults);
        ASSERT_TRUE(run("wsession"));
        kit::Form *prefs = gui_prefs_open();
        ASSERT_NE(prefs, nullptr);
        EXPECT_EQ(kit::checked(prefs->item("Save_Pos")), c.quit_saves);
        ASSERT_TRUE(run("quit"));
        QJsonObject saved = read_store();
        bool wrote = false;
        for (const QJsonValue &v : saved.value("WinPos").toArray())
            wrote = wrote || v.toObject().value("WinType").toInt() == WIN_SESSION;
        EXPECT_EQ(wrote, c.quit_saves);
        // The switch is stored after every quit that saved, so the next start
        // restores what this one saved.
        if (c.quit_saves) {
            EXPECT_EQ(saved.value("SavePos").toInt(-1), 1);
        }
    }
}

TEST_F(GuiLayout, DamagedEntriesAndVanishedThingsAreSkippedWithALineAndTheRestGoesOn)
{
    // Every case ends with a good entry (the session window at its place),
    // which must come back whatever went before it.
    const std::string good = R"({"Rect": [7, 8, 400, 300], "WinType": 13, "WinNum": 0, "DevNum": -1})";
    struct {
        const char *name;
        std::string devices, windows;
        const char *line;  // the session line that says what was skipped ("" none)
    } cases[] = {
        {"entry not a dictionary", "[]", "[5, " + good + "]", "window entry 1 skipped: not a dictionary"},
        {"window list not a list", "[]", "{}", "WinPos skipped: not a list"},
        {"rectangle missing", "[]", R"([{"WinType": 0, "WinNum": 0, "DevNum": 0}, )" + good + "]",
         "window entry 1 skipped: no rectangle \"Rect\""},
        {"rectangle beyond 16 bits", "[]",
         R"([{"Rect": [0, 0, 70000, 10], "WinType": 0, "WinNum": 0, "DevNum": 0}, )" + good + "]",
         "window entry 1 skipped: no rectangle \"Rect\""},
        {"kind as text", "[]", R"([{"Rect": [0, 0, 9, 9], "WinType": "wasm", "WinNum": 0, "DevNum": 0}, )" + good + "]",
         "window entry 1 skipped: no whole number \"WinType\""},
        {"kind never made", "[]", R"([{"Rect": [0, 0, 9, 9], "WinType": 8, "WinNum": 0, "DevNum": 0}, )" + good + "]",
         "window entry 1 skipped: no window kind 8"},
        {"main window in the list", "[]",
         R"([{"Rect": [0, 0, 9, 9], "WinType": 6, "WinNum": -1, "DevNum": -1}, )" + good + "]",
         "window entry 1 skipped: no window kind 6"},
        {"device out of range", "[]",
         R"([{"Rect": [0, 0, 99, 99], "WinType": 0, "WinNum": 0, "DevNum": 40}, )" + good + "]",
         "window entry 1 skipped: no device 40"},
        {"region gone", "[]",
         R"([{"Rect": [0, 0, 99, 99], "WinType": 7, "WinNum": 1, "DevNum": 0, "MemNum": 999}, )" + good + "]",
         "window entry 1 skipped: no memory region 999"},
        {"group gone", "[]",
         R"([{"Rect": [0, 0, 99, 99], "WinType": 11, "WinNum": 1, "DevNum": 0, "PeriphNum": 999}, )" + good + "]",
         "window entry 1 skipped: no register group 999"},
        {"numbered window without a number", "[]",
         R"([{"Rect": [0, 0, 99, 99], "WinType": 16, "WinNum": 0, "DevNum": 0}, )" + good + "]",
         "window entry 1 skipped: no window number 0"},
        {"device type gone", R"([{"DevNum": 1, "VLNum": 0, "TMSNum": 0, "ChainPos": 1, "DevType": 99}])",
         "[" + good + "]", "device entry 1 skipped: no device type 99"},
        {"device key missing", R"([{"DevNum": 1, "VLNum": 0, "TMSNum": 0, "DevType": 0}])", "[" + good + "]",
         "device entry 1 skipped: no whole number \"ChainPos\""},
        {"device no longer on the chain", R"([{"DevNum": 1, "VLNum": 0, "TMSNum": 0, "ChainPos": 5, "DevType": 0}])",
         "[" + good + "]", "device entry 1 skipped: no device Dv1 at vl0 tms0 pos5"},
        {"device list not a list", R"("dv1")", "[" + good + "]", "Devices skipped: not a list"},
        {"main rectangle damaged", "[]", "[" + good + "]", "main window skipped: no rectangle \"Rect\""},
        // Not a fault: a window of a device the saved set does not hold is
        // made, with its device.
        {"window of an unsaved device", "[]",
         R"([{"Rect": [1, 2, 300, 200], "WinType": 14, "WinNum": 0, "DevNum": 1}, )" + good + "]", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string main_win = std::string(c.line).find("main window") != std::string::npos
                                   ? R"("MainWin": {"Rect": "wide"}, )"
                                   : R"("MainWin": {"Rect": [5, 5, 900, 700]}, )";
        write_store("{\"SavePos\": 1, " + main_win + "\"Devices\": " + c.devices + ", \"WinPos\": " + c.windows + "}");
        restart_program();
        ASSERT_GE(gui_start_stage, 3);
        window_record *session = window_find(WIN_SESSION, -1, -1);
        if (std::string(c.name) != "window list not a list") {
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(session->dialog->rect(), QRect(7, 8, 400, 300));
        }
        if (*c.line) {
            EXPECT_TRUE(session_has(std::string("Saved layout: ") + c.line));
            EXPECT_NE(std::find(notices.begin(), notices.end(), "Saved layout: 1 entry skipped"), notices.end());
        } else {
            EXPECT_FALSE(session_has("skipped"));
            EXPECT_NE(window_find(WIN_SOURCE, 1, -1), nullptr);
            EXPECT_NE(dev_record(1), nullptr);
        }
    }
}

TEST_F(GuiLayout, AStoreThatCannotBeReadIsReportedAndTheFirstWindowsOpen)
{
    for (const char *text : {"{\"SavePos\": 1, \"WinPos\": [", "", "[1, 2]"}) {
        SCOPED_TRACE(text);
        write_store(text);
        restart_program();
        const std::string named = "Error reading window positions: " + dir_ + "/store.json is damaged (";
        EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const std::string &n) { return n.rfind(named, 0) == 0; }));
        EXPECT_TRUE(gui_session_window_open());
        EXPECT_TRUE(gui_command_window_open());
    }
}

TEST_F(GuiLayout, AStoreThatCannotBeWrittenIsReportedAndQuitStillEnds)
{
    write_store(R"({"SavePos": 1})");
    start_program();
    write_file("blocker", "a file where the store's folder should be");
    setenv("KMR_STORE", (dir_ + "/blocker/store.json").c_str(), 1);
    ASSERT_TRUE(run("quit"));
    const std::string named = "Error saving window positions: " + dir_ + "/blocker/store.json: ";
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const std::string &n) { return n.rfind(named, 0) == 0; }));
    EXPECT_TRUE(gui_quitting);
    gui_pump();
    EXPECT_EQ(count_windows(), 0);
    setenv("KMR_STORE", store_path().c_str(), 1);
}

TEST_F(GuiLayout, QuitFromACommandFileClosesTheFileAndRunsNothingAfterIt)
{
    start_program();
    write_file("leave.cmd", "quit\nradix\n");
    ASSERT_TRUE(run("leave"));
    gui_pump_until([] { return gui_quitting != 0; });
    gui_pump(10);
    EXPECT_TRUE(gui_quitting);
    EXPECT_EQ(macro_depth(), 0);
    EXPECT_FALSE(ran("radix"));
}

// A saved device that start-up has already made as the entry says (device
// 0 on its default place) is not made anew: a device made anew starts an
// empty session, and the session keeps the banner and what start-up said.
TEST_F(GuiLayout, RestoringTheStartDeviceKeepsWhatTheStartSaidInTheSession)
{
    const int type = dev_find_type("78401");
    ASSERT_GE(type, 0);
    write_store(R"({"SavePos": 1, "Devices": [{"DevNum": 0, "VLNum": 0, "TMSNum": 0, "ChainPos": 0, "DevType": )" +
                std::to_string(type) + "}]}");
    // As the program starts: device 0 made, the banner in the session.
    fe_sess_print(version_banner, 1);
    start_program();
    EXPECT_TRUE(session_has(version_banner));
    EXPECT_FALSE(session_has("skipped"));
    int vl = -1, tms = -1, pos = -1;
    ASSERT_NE(dev_record(0), nullptr);
    EXPECT_EQ(dev_record(0)->type_index, type);
    ASSERT_TRUE(link_get_device_position(0, &vl, &tms, &pos));
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(current_device, 0);
    EXPECT_TRUE(run("evaluate 6*7"));
}

// The main window comes back where it stood, also at the screen's edges,
// whatever frame the window system puts around it (none without a window
// manager): a rectangle the screen holds is not moved to make room for a
// border the window does not have.
TEST_F(GuiLayout, TheMainWindowComesBackWhereItStoodAlsoAtTheScreensEdges)
{
    struct {
        const char *where;
        int left, top;  // -1: at that edge of the area, frame included; 0: as the first start put it
    } cases[] = {
        {"where the first start put it", 0, 0},
        {"at the left edge", -1, 0},
        {"at the top left corner", -1, -1},
        {"at the right edge", 1, 0},
        {"at the bottom edge", 0, 1},
    };
    write_store(R"({"SavePos": 1})");
    for (auto &c : cases) {
        SCOPED_TRACE(c.where);
        restart_program();
        QWidget *w = gui_main_form()->window();
        ASSERT_NE(w, nullptr);
        QRect area = w->screen()->availableGeometry(), frame = w->frameGeometry(), client = w->geometry();
        QMargins border(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
        QRect r = client.adjusted(0, 0, -60, -40);  // room to stand at every edge
        if (c.left < 0) r.moveLeft(area.left() + border.left());
        if (c.left > 0) r.moveRight(area.right() - border.right());
        if (c.top < 0) r.moveTop(area.top() + border.top());
        if (c.top > 0) r.moveBottom(area.bottom() - border.bottom());
        if (c.left || c.top) gui_main_form()->setRect(r);
        else r = client;
        gui_pump();
        ASSERT_EQ(gui_main_form()->rect(), r);
        ASSERT_TRUE(run("quit"));
        gui_pump();
        restart_program();
        QRect back = gui_main_form()->rect();
        EXPECT_EQ(back, r) << back.x() << "," << back.y() << " " << back.width() << "x" << back.height() << " saved at "
                           << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

TEST(GuiFontText, FamiliesAndFacesKeepTheirDashes)
{
    struct {
        const char *spec, *family, *face;
        int size;
    } cases[] = {
        {"family:Serif-face:Bold-size:13", "Serif", "Bold", 13},
        {"family:Noto Sans-Mono-face:Regular-size:9", "Noto Sans-Mono", "Regular", 9},
        {"family:Sans-face:Semi-Bold-size:10", "Sans", "Semi-Bold", 10},
        {"family:Serif-size:12", "Serif", "", 12},
    };
    for (auto &c : cases) {
        QFont f = kit::fontFromSpec(c.spec);
        EXPECT_EQ(f.family().toStdString(), c.family) << c.spec;
        EXPECT_EQ(f.styleName().toStdString(), c.face) << c.spec;
        EXPECT_EQ(f.pointSize(), c.size) << c.spec;
    }
    QFont half("Serif");
    half.setPointSizeF(10.6);
    EXPECT_EQ(kit::fontSpec(half), "family:Serif-face:Regular-size:11");
}

}  // namespace
