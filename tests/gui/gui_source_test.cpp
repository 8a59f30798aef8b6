// The source window on the simulated board with the two-file C program:
// which file and lines it shows after stops and source steps, the rows its
// painter colours, the breakpoint lines its double clicks compose (the
// command history is the oracle), and how it shows lines that are empty,
// cut, tabbed or no longer in the file.
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/run/brk_list.h"
#include "engine/session/input_line.h"
#include "engine/run/run_prep.h"
#include "engine/session/view_loc.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_run.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "gui/win_source.h"
#include "gui_fixture.h"
#include "target/device.h"

namespace {

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A source row as the window writes it: the line number right-aligned in
// six columns, a blank, the text.
std::string row_of(int line, const std::string &text)
{
    char b[16];
    std::snprintf(b, sizeof b, "% 6d ", line);
    return trimmed(b + text);
}

std::string newest_line() { return command_history[0]; }

class GuiSource : public GuiBoard {
  protected:
    cdb_frames::layout at;

    // Writes the sources (util.c as given) and loads the program.
    void load(const std::string &util_c = cdb_frames::util_c_source())
    {
        std::string cld;
        ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld, true, util_c));
        ASSERT_TRUE(run("more off"));
        ASSERT_TRUE(run("load " + cld));
    }
    void run_to(const std::string &label) { frames_program_stop(at, label); }
    // Runs a stepping line and waits for the stop.
    void step(const std::string &line)
    {
        ASSERT_TRUE(run(line));
        ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    }
    window_record *open_window()
    {
        EXPECT_TRUE(run("wsource"));
        return window_find(WIN_SOURCE, 0, 0);
    }
    kit::Canvas *canvas(window_record *rec) { return qobject_cast<kit::Canvas *>(rec->main_item); }
    // Sizes the canvas to rows x columns characters; the window measures it
    // again when it is activated.
    void size_window(window_record *rec, int rows, int columns)
    {
        kit::Canvas *c = canvas(rec);
        c->setFixedSize(columns * kit::charWidth(c->font()), rows * kit::lineHeight(c->font()));
        gui_pump();
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(rec->dialog->window(), &activate);
        gui_pump();
    }
    // The program loaded, a source window of 10 x 100 characters open, and
    // the device stopped in f's loop; null when the window did not open.
    window_record *open_stopped_in_loop()
    {
        load();
        window_record *rec = open_window();
        if (!rec) return nullptr;
        size_window(rec, 10, 100);
        run_to("f.loop");
        return rec;
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> r = win_source_rows(0);
        for (auto &s : r) s = trimmed(s);
        return r;
    }
    // The row showing line `line`, -1 when none.
    int row_with_line(int line)
    {
        std::vector<std::string> r = rows();
        for (size_t i = 1; i < r.size(); i++)
            if (r[i].size() >= 6 && std::atoi(r[i].substr(0, 6).c_str()) == line) return int(i);
        return -1;
    }
    void double_click_row(window_record *rec, int row)
    {
        kit::Canvas *c = canvas(rec);
        int lh = kit::lineHeight(c->font());
        QTest::mouseDClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(20, row * lh + lh / 2));
        gui_pump();
    }
};

TEST_F(GuiSource, AStopShowsThePcsFileWithThePcLineRedOnTheFourthRow)
{
    load();
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Source");
    size_window(rec, 10, 100);
    run_to("f.loop");
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0].substr(0, 30), "src:util.c@15 pc=util.c@18 pi:");
    EXPECT_NE(r[0].find("section:.txt"), std::string::npos) << r[0];
    EXPECT_EQ(r[1], row_of(15, "int f(int a, int b, int c) {"));
    EXPECT_EQ(r[4], row_of(18, "        t += c;"));
    EXPECT_EQ(r[6], row_of(20, "}"));
    EXPECT_EQ(r[7], row_of(21, "int twice(int n) {"));
    EXPECT_EQ(win_source_row_colour(0, 4), "red");
    for (int row : {0, 1, 3, 5}) EXPECT_EQ(win_source_row_colour(0, row), "") << row;
    // Breakpoints set by command colour their lines; the pc's stays red.
    ASSERT_TRUE(run("break al @16"));
    ASSERT_TRUE(run("break al @19"));
    ASSERT_TRUE(run("break #2 d"));
    ASSERT_TRUE(run("break al @18"));
    EXPECT_EQ(win_source_row_colour(0, 2), "blue");
    EXPECT_EQ(win_source_row_colour(0, 5), "magenta");
    EXPECT_EQ(win_source_row_colour(0, 4), "red");
    EXPECT_TRUE(kit::test::grab(rec->dialog->widget(), gui_shot_path("window_source")));
    // One window per device: the command again only raises it.
    ASSERT_TRUE(run("wsource"));
    int count = 0;
    for (auto &[r2, f] : window_snapshot()) count += r2->kind == WIN_SOURCE;
    EXPECT_EQ(count, 1);
}

// The status line keeps its last fields at the window's opening width and
// in a window narrower than the line: it is drawn smaller, never cut.
TEST_F(GuiSource, TheStatusLineShowsWholeAtTheOpeningWidthAndNarrower)
{
    load();
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    run_to("f.loop");
    kit::Canvas *c = canvas(rec);
    for (int columns : {0, 60, 45}) {  // 0: as the window opens
        SCOPED_TRACE(columns);
        if (columns) size_window(rec, 10, columns);
        std::string status = rows().at(0);
        EXPECT_EQ(status.substr(0, 14), "src:util.c@15 ");
        EXPECT_EQ(status.substr(status.size() - 12), "section:.txt") << status;
        QFont f = win_source_status_font(0);
        EXPECT_LE(QFontMetricsF(f).horizontalAdvance(QString::fromStdString(status)), c->width()) << status;
        EXPECT_GE(f.pointSizeF(), 6.0);
    }
    EXPECT_TRUE(kit::test::grab(rec->dialog->widget(), gui_shot_path("window_source_narrow")));
}

TEST_F(GuiSource, TheViewMovesOnlyWhenThePcLeavesTheShownLinesOrItsFile)
{
    load();
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    size_window(rec, 6, 90);  // the status line and five source lines
    struct {
        const char *label;
        const char *file;
        int first, pc_row;
    } stops[] = {
        {"rec.body", "util.c", 1, 4},    // line 4: the first page
        {"rec.out", "util.c", 4, 4},     // line 7, two below the last shown line
        {"rec.call", "util.c", 4, 2},    // line 5 is shown: the view stays
        {"g.body", "util.c", 6, 4},      // line 9, just past the last shown line
        {"main.call_g", "main.c", 21, 4},  // another file
        {"add3.body", "main.c", 5, 4},   // above the shown lines
        {"mkpt.body", "main.c", 8, 4},   // line 11, two below the last shown line
    };
    for (auto &s : stops) {
        ASSERT_TRUE(run("change pc $" + gui_hex(at[s.label])));
        std::vector<std::string> r = rows();
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[0].substr(0, 4 + std::strlen(s.file) + 1 + std::to_string(s.first).size() + 1),
                  "src:" + std::string(s.file) + "@" + std::to_string(s.first) + " ")
            << s.label;
        EXPECT_EQ(r[1].substr(0, 6), row_of(s.first, "").substr(0, 6)) << s.label;
        for (int row = 1; row < 6; row++)
            EXPECT_EQ(win_source_row_colour(0, row), row == s.pc_row ? "red" : "") << s.label << " row " << row;
    }
    // The scroll bar moves the view by lines and keeps it through a stop at
    // the same pc.
    auto *bar = rec->dialog->itemAs<QScrollBar>("Source_Scroll");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 8);
    EXPECT_EQ(bar->maximum(), 27);  // main.c's lines
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    gui_pump();
    EXPECT_EQ(rows()[1].substr(0, 6), "     9");
    EXPECT_EQ(win_source_row_colour(0, 3), "red");  // line 11
    ASSERT_TRUE(run("display"));
    EXPECT_EQ(rows()[1].substr(0, 6), "     9");
}

TEST_F(GuiSource, StepAndNextFollowIntoAnotherFunctionWhileTheWindowMakesThemSourceSteps)
{
    load();
    run_to("main.call_g");
    // Without the window a step is one instruction.
    step("step");
    EXPECT_EQ(device_states[0]->source_window, 0);
    EXPECT_EQ(cur_device_record->pc, at["main.call_g"] + 1);

    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(device_states[0]->source_window, 1);
    size_window(rec, 12, 100);
    EXPECT_EQ(rows()[0].substr(0, 26), "src:main.c@21 pc=main.c@24");
    step("step");
    std::vector<std::string> r = rows();
    ASSERT_GE(r.size(), 5u);
    EXPECT_EQ(r[0].substr(0, 24), "src:util.c@6 pc=util.c@9");
    EXPECT_EQ(r[4], row_of(9, "    register int k = lvl * 2;"));
    EXPECT_EQ(win_source_row_colour(0, 4), "red");
    step("next");
    r = rows();
    EXPECT_EQ(r[0].substr(0, 25), "src:util.c@6 pc=util.c@10");
    EXPECT_EQ(win_source_row_colour(0, 5), "red");
    EXPECT_EQ(win_source_row_colour(0, 4), "");

    // Closing the window gives the steps back their instruction default.
    ASSERT_TRUE(run("wsource off"));
    gui_pump();
    EXPECT_EQ(device_states[0]->source_window, 0);
    EXPECT_EQ(window_find(WIN_SOURCE, 0, 0), nullptr);
    uint32_t pc = cur_device_record->pc;
    step("step");
    EXPECT_EQ(cur_device_record->pc, pc + 1);  // one instruction: "move #9,x0"
}

TEST_F(GuiSource, DoubleClicksSetDisableAndRemoveTheBreakpointOfTheLineClicked)
{
    window_record *rec = open_stopped_in_loop();
    ASSERT_NE(rec, nullptr);
    int row16 = row_with_line(16);
    ASSERT_GT(row16, 0);
    struct {
        std::string line;
        const char *colour;
    } clicks[] = {
        {"break al @16", "blue"},
        {"break #`1 d", "magenta"},
        {"break #`1 off", ""},
    };
    for (auto &c : clicks) {
        double_click_row(rec, row16);
        EXPECT_EQ(newest_line(), c.line);
        EXPECT_EQ(win_source_row_colour(0, row16), c.colour) << c.line;
    }
    EXPECT_EQ(device_states[0]->breakpoints, nullptr);

    // The pc's line stays red with a breakpoint on it.
    int row18 = row_with_line(18);
    double_click_row(rec, row18);
    EXPECT_EQ(newest_line(), "break al @18");
    ASSERT_NE(device_states[0]->breakpoints, nullptr);
    EXPECT_EQ(device_states[0]->breakpoints->address, at["f.loop"]);
    EXPECT_EQ(win_source_row_colour(0, row18), "red");

    // A line with no code after it in the file (its last) is refused, and
    // nothing is said; the status row and a single click do nothing.
    int row23 = row_with_line(23);
    ASSERT_GT(row23, 0);
    std::string before = newest_line();
    double_click_row(rec, row23);
    double_click_row(rec, 0);
    QTest::mouseClick(canvas(rec), Qt::LeftButton, Qt::NoModifier, QPoint(20, row16 * kit::lineHeight(canvas(rec)->font()) + 2));
    gui_pump();
    EXPECT_EQ(newest_line(), before);
    EXPECT_TRUE(notices.empty());

    // A line of a file that is not the pc's is named with its file.
    ASSERT_TRUE(run("change pc $" + gui_hex(at["main.call_g"])));
    ASSERT_TRUE(run("break off"));
    // The engine's source view shows another file: the window takes the
    // file, and the user scrolls to its top.
    ASSERT_TRUE(run("list util.c@8"));
    ASSERT_EQ(rows()[0].substr(0, 11), "src:util.c@");
    rec->dialog->itemAs<QScrollBar>("Source_Scroll")->triggerAction(QAbstractSlider::SliderToMinimum);
    gui_pump();
    ASSERT_EQ(rows()[1], row_of(1, "static int hidden = 5;"));
    int row9 = row_with_line(9);
    ASSERT_GT(row9, 0);
    double_click_row(rec, row9);
    EXPECT_EQ(newest_line(), "break al util.c@9");
    ASSERT_NE(device_states[0]->breakpoints, nullptr);
    EXPECT_EQ(device_states[0]->breakpoints->address, at["g.body"]);
    EXPECT_EQ(win_source_row_colour(0, row9), "blue");
}

TEST_F(GuiSource, LinesShowTabsExpandedCutAtTheirLengthAndEmptyWhenNotInTheFile)
{
    std::string long_line(200, 'x');
    for (size_t i = 0; i < long_line.size(); i += 10) long_line[i] = char('0' + (i / 10) % 10);
    std::string tabs(160, '\t');
    const std::string util_c = std::string("static int hidden = 5;\n") +  // 1
                               "\tint\tx;\n" +                              // 2
                               "\n" +                                       // 3
                               "int rec(int n) {\n" +                       // 4
                               long_line + "\n" +                           // 5
                               "ab\tc\r\n" +                                // 6
                               tabs + "end\n" +                             // 7
                               "last\n";                                    // 8
    load(util_c);
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    size_window(rec, 12, 256);
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.body"])));
    std::vector<std::string> r = win_source_rows(0);
    ASSERT_EQ(r.size(), 12u);
    // Rows are the text and 90 blanks, cut to the width; a line of tabs
    // fills the widest row and no more.
    for (auto &row : r) EXPECT_LE(row.size(), 256u);
    EXPECT_EQ(r[7].size(), 256u);
    std::vector<std::string> t = rows();
    EXPECT_EQ(t[1], row_of(1, "static int hidden = 5;"));
    EXPECT_EQ(t[2], row_of(2, "        int     x;"));
    EXPECT_EQ(t[3], row_of(3, ""));  // not the line before it
    EXPECT_EQ(t[5], row_of(5, long_line.substr(0, 160)));
    EXPECT_EQ(t[6], row_of(6, "ab      c"));
    EXPECT_EQ(t[7], row_of(7, ""));  // the tabs fill the row; "end" is past the 160 characters read
    EXPECT_EQ(t[8], row_of(8, "last"));
    EXPECT_EQ(t[9], "");

    // Rows are cut to the width of the window.
    size_window(rec, 12, 30);
    r = win_source_rows(0);
    EXPECT_EQ(r[5], (row_of(5, long_line)).substr(0, 30));

    // The file shortened since the build: the lines it no longer reaches
    // show empty, never the text of the line before.
    write_file("util.c", "static int hidden = 5;\n\tint\tx;\n");
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.call"])));  // a new pc: the rows are read again
    t = rows();
    EXPECT_EQ(t[2], row_of(2, "        int     x;"));
    for (int row = 3; row <= 8; row++) EXPECT_EQ(t[size_t(row)], row_of(row, "")) << row;

    // A file that is gone leaves only the status line.
    std::filesystem::remove(dir_ + "/util.c");
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.body"])));
    t = rows();
    EXPECT_EQ(t[0].substr(0, 4), "src:");
    for (size_t row = 1; row < t.size(); row++) EXPECT_EQ(t[row], "") << row;
    // And a double click there does nothing.
    std::string before = newest_line();
    double_click_row(rec, 4);
    EXPECT_EQ(newest_line(), before);
}

// The rows shown are kept while the file and the view stay the same; a file
// edited between two stops (same length, same lines, so the view does not
// move) shows its new text at the next stop, whether the pc moved or not.
TEST_F(GuiSource, AFileEditedBetweenStopsShowsItsNewTextAtTheNextStop)
{
    window_record *rec = open_stopped_in_loop();
    ASSERT_NE(rec, nullptr);
    int row18 = row_with_line(18);
    ASSERT_GT(row18, 0);
    EXPECT_EQ(rows()[size_t(row18)], row_of(18, "        t += c;"));
    std::string text = cdb_frames::util_c_source();
    size_t at18 = text.find("t += c;");
    ASSERT_NE(at18, std::string::npos);
    enum how { IN_PLACE, RENAMED_OVER };  // the file rewritten, or a new file put in its place
    struct edit {
        const char *line18;
        bool step;  // a step moves the pc; otherwise the pc is written with its own value
        how written;
    };
    for (edit e : {edit{"t -= c;", true, IN_PLACE}, edit{"t *= c;", false, IN_PLACE}, edit{"t -= c;", false, IN_PLACE},
                   edit{"t /= c;", false, RENAMED_OVER}, edit{"t += c;", true, RENAMED_OVER}}) {
        text.replace(at18, 7, e.line18);
        if (e.written == IN_PLACE) {
            write_file("util.c", text);
        } else {
            write_file("util.new", text);
            ASSERT_EQ(std::rename((dir_ + "/util.new").c_str(), (dir_ + "/util.c").c_str()), 0);
        }
        if (e.step) {
            step("step in");
        } else {
            uint32_t pc = 0;
            ASSERT_TRUE(run_reg_read(0, "pc", &pc));
            ASSERT_TRUE(run("change pc $" + gui_hex(pc)));
        }
        ASSERT_EQ(row_with_line(18), row18) << e.line18;  // the view stayed
        EXPECT_EQ(rows()[size_t(row18)], row_of(18, std::string("        ") + e.line18)) << e.line18;
        EXPECT_EQ(rows()[size_t(row18) - 1], row_of(17, "    for (j = 0; j < 2; j++)"));
    }
    // A file gone since the last stop leaves only the status line.
    ASSERT_EQ(std::remove((dir_ + "/util.c").c_str()), 0);
    uint32_t pc = 0;
    ASSERT_TRUE(run_reg_read(0, "pc", &pc));
    ASSERT_TRUE(run("change pc $" + gui_hex(pc)));
    std::vector<std::string> shown = rows();
    ASSERT_GT(shown.size(), 1u);
    EXPECT_EQ(shown[0].substr(0, 11), "src:util.c@");
    for (size_t row = 1; row < shown.size(); row++) EXPECT_EQ(shown[row], "") << row;
}

// A file read for one stop is kept for the next ones: a stop elsewhere in a
// file shown before and unchanged since opens nothing, while any change the
// search would see (the file edited or replaced, a file of the same name put
// in a place the search looks in first) shows the file it would find now.
TEST_F(GuiSource, AKeptFileIsShownOnlyWhileTheSearchWouldFindItUnchanged)
{
    load();
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    size_window(rec, 6, 90);
    ASSERT_EQ(std::filesystem::create_directory(dir_ + "/alt"), true);
    ASSERT_TRUE(run("path + " + dir_ + "/alt"));
    // Each row shows its line as the file at `path` holds it now.
    auto differs = [&](const std::string &path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::vector<std::string> r = rows();
        std::string out;
        for (size_t i = 1; i < r.size(); i++) {
            long n = std::strtol(r[i].c_str(), nullptr, 10);
            std::string want = n >= 1 && size_t(n) <= lines.size() ? row_of(int(n), lines[size_t(n) - 1]) : "?";
            if (r[i] != want) out += "row " + std::to_string(i) + " '" + r[i] + "' ";
        }
        return out;
    };
    std::string util = cdb_frames::util_c_source(), upper = util;
    for (char &c : upper) c = char(std::toupper((unsigned char)c));
    std::string lower_x = util;
    for (char &c : lower_x)
        if (c == 'n') c = 'x';
    // A file read first when it was just written is read again at the
    // next stop: past that, util.c is kept.
    QTest::qWait(120);
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.body"])));
    enum change { NONE, EDITED, REPLACED, MOVED_ON_PATH, FIRST_PLACE_FILLED };
    struct {
        const char *label;  // where the pc stops
        change before;      // what happens to util.c before the stop
        const char *shows;  // the file the rows show
        bool read;          // a file is opened for the stop
    } stops[] = {
        {"main.call_g", NONE, "main.c", true},
        {"f.loop", NONE, "util.c", false},          // another page of a kept file
        {"add3.body", NONE, "main.c", false},
        {"rec.body", EDITED, "util.c", true},       // same length, same inode
        {"f.loop", NONE, "util.c", false},
        {"g.body", REPLACED, "util.c", true},       // a new file renamed over it
        {"rec.body", MOVED_ON_PATH, "alt/util.c", true},  // found on the search path
        {"f.loop", NONE, "alt/util.c", false},      // kept there too
        {"g.body", FIRST_PLACE_FILLED, "util.c", true},  // the working directory comes first
    };
    for (auto &st : stops) {
        SCOPED_TRACE(std::string(st.label) + " " + std::to_string(int(st.before)));
        switch (st.before) {
        case NONE: break;
        case EDITED: write_file("util.c", upper); break;
        case REPLACED:
            write_file("util.new", lower_x);
            ASSERT_EQ(std::rename((dir_ + "/util.new").c_str(), (dir_ + "/util.c").c_str()), 0);
            break;
        case MOVED_ON_PATH:
            write_file("alt/util.c", util);
            ASSERT_EQ(std::remove((dir_ + "/util.c").c_str()), 0);
            break;
        case FIRST_PLACE_FILLED: write_file("util.c", upper); break;
        }
        // Files changed long enough before a reading are judged by their
        // times alone: wait past the file system's clock step.
        QTest::qWait(120);
        long reads = win_source_file_reads;
        ASSERT_TRUE(run("change pc $" + gui_hex(at[st.label])));
        EXPECT_EQ(win_source_file_reads - reads, st.read ? 1 : 0);
        EXPECT_EQ(differs(dir_ + "/" + st.shows), "");
    }
    ASSERT_TRUE(run("path -"));
}

TEST_F(GuiSource, WithoutASourceLineOnlyTheStatusLineShows)
{
    load();
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    size_window(rec, 6, 90);
    ASSERT_TRUE(run("change pc $" + gui_hex(at["start"])));
    std::vector<std::string> t = rows();
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].substr(0, 21), "no source for the pc ");
    EXPECT_EQ(t[0].find("pc="), std::string::npos) << t[0];
    for (size_t row = 1; row < t.size(); row++) EXPECT_EQ(t[row], "") << row;
    for (int row = 0; row < 6; row++) EXPECT_EQ(win_source_row_colour(0, row), "") << row;
}

// Past main's end (a step off its last line, a go to the program's end)
// the pc is in the start-up code, which has no line: the status line no
// longer names the file the rows no longer show, and the next stop at a
// line shows that file again.
TEST_F(GuiSource, PastMainsEndTheStatusLineNamesNoFileOverTheBlankRows)
{
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    size_window(rec, 6, 90);
    for (const char *way : {"step", "go"}) {
        SCOPED_TRACE(way);
        load();
        run_to("main.return");
        ASSERT_EQ(rows()[0].substr(0, 26), "src:main.c@23 pc=main.c@26");
        step(way);
        ASSERT_NE(cur_device_record->pc, at["main.return"]);
        std::vector<std::string> t = rows();
        ASSERT_EQ(t.size(), 6u);
        EXPECT_EQ(t[0].rfind("no source for the pc ", 0), 0u) << t[0];
        EXPECT_EQ(t[0].find("main.c"), std::string::npos) << t[0];
        EXPECT_NE(t[0].find("<start+"), std::string::npos) << t[0];
        for (size_t row = 1; row < t.size(); row++) EXPECT_EQ(t[row], "") << row;
        EXPECT_EQ(view_state_of().file, -1);
        ASSERT_TRUE(run("change pc $" + gui_hex(at["main.return"])));
        EXPECT_EQ(rows()[0].substr(0, 26), "src:main.c@23 pc=main.c@26");
        EXPECT_EQ(rows()[4], row_of(26, "    return total;"));
    }
}

// A stop that comes with a notice (a run from the palette that ends with an
// error) is refreshed once the notice closes, and the notice's coming and
// going draws the page again meanwhile at its first line.  The refresh must
// still follow the new pc: into the start-up code, which has no line, and
// into another file.
TEST_F(GuiSource, ARedrawBetweenAStopAndItsRefreshDoesNotKeepTheOldPage)
{
    struct {
        const char *label;
        const char *status;  // how the status line begins
        int line;            // the pc's line shown on the fourth row, 0 for none
    } cases[] = {
        {"start", "no source for the pc ", 0},
        {"main.return", "src:main.c@23 pc=main.c@26", 26},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        window_record *rec = open_stopped_in_loop();
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(row_with_line(18), 4);
        gui_run_suspended([&] {
            // The stop, its refresh deferred while the notice is up.
            EXPECT_TRUE(run("change pc $" + gui_hex(at[c.label])));
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(rec->dialog->window(), &activate);
            gui_pump();
            return std::string("Ok");
        });
        gui_pump();
        std::vector<std::string> t = rows();
        ASSERT_EQ(t.size(), 10u);
        EXPECT_EQ(t[0].rfind(c.status, 0), 0u) << t[0];
        if (c.line) {
            EXPECT_EQ(row_with_line(c.line), 4);
            EXPECT_EQ(win_source_row_colour(0, 4), "red");
        } else {
            for (size_t row = 1; row < t.size(); row++) EXPECT_EQ(t[row], "") << row;
        }
        ASSERT_TRUE(run("wsource off"));
    }
}

// The program makes a source window smaller (sharing room with windows
// opened beside it) without activating it: its rows follow the canvas at
// once, and the pc line stays in sight, on the last source row of a window
// too small for three lines of context above it.
TEST_F(GuiSource, AWindowMadeSmallerWithoutActivationKeepsThePcLineInSight)
{
    window_record *rec = open_stopped_in_loop();  // the pc on line 18, the fourth source row
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(row_with_line(18), 4);
    kit::Canvas *c = canvas(rec);
    const int lh = kit::lineHeight(c->font()), width = c->width();
    struct {
        int rows;       // canvas rows, the status row included
        int first;      // first line shown
        int pc_row;
    } cases[] = {
        {6, 15, 4},  // the pc row still fits: the view stays
        {5, 15, 4},
        {4, 16, 3},  // three source rows: the pc line on the last
        {3, 17, 2},
        {12, 17, 2},  // larger again: the view stays
        {5, 17, 2},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.rows);
        c->setFixedSize(width, k.rows * lh);
        gui_pump();
        std::vector<std::string> r = rows();
        ASSERT_EQ(r.size(), size_t(k.rows));
        EXPECT_EQ(r[1].substr(0, 6), row_of(k.first, "").substr(0, 6));
        EXPECT_EQ(row_with_line(18), k.pc_row);
        EXPECT_EQ(win_source_row_colour(0, k.pc_row), "red");
    }
    // The next stops lay out the page for the rows the canvas has.
    for (int stop = 0; stop < 3; stop++) {
        SCOPED_TRACE(stop);
        step("next li");
        ASSERT_EQ(rows().size(), 5u);
        int red = 0;
        for (int row = 1; row < 5; row++) red += win_source_row_colour(0, row) == "red";
        EXPECT_EQ(red, 1) << rows()[0];
    }
}

TEST_F(GuiSource, TheStatusLineIsPrintedToTheSessionWhileStatusLinesAreLogged)
{
    load();
    window_record *rec = open_window();
    ASSERT_NE(rec, nullptr);
    size_window(rec, 6, 120);
    auto status_lines = [this] {
        int n = 0;
        for (const std::string &l : session_lines(20)) n += l.rfind("src:util.c@", 0) == 0;
        return n;
    };
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.body"])));
    EXPECT_EQ(status_lines(), 0);
    ASSERT_TRUE(run("log s session.log"));
    ASSERT_TRUE(run("log v"));
    EXPECT_EQ(status_lines(), 1);  // every display prints it, also the one after "log v"
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.call"])));
    EXPECT_EQ(status_lines(), 2);
    EXPECT_EQ(session_lines(1).back(), trimmed(win_source_rows(0)[0]));
    ASSERT_TRUE(run("log off v"));
    ASSERT_TRUE(run("change pc $" + gui_hex(at["rec.out"])));
    EXPECT_EQ(status_lines(), 2);
}

}  // namespace
