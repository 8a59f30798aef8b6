// The command dialogs on the simulated board, through their real forms:
// items set as a user would, OK or Apply pressed, and the texts the engine
// was asked to check, the ones that ran (the command history's newest line
// is the last of them) and the refusal shown beside its item.
#include <QAbstractButton>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QFontMetrics>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QStringListModel>
#include <QTest>
#include <algorithm>
#include <functional>

#include "base/fe.h"
#include "engine/run/brk_list.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_print.h"
#include "gui/dlg.h"
#include "gui/dlg_core.h"
#include "gui/gui_run.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "gui_keys.h"
#include "target/path_search.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

using rows = std::vector<std::string>;

// Fixture for the dialog tests: a board of four DSPs and four devices, so the lists of devices
// have rows to pick. Each test starts with the dialog bookkeeping reset, modal line inputs
// answered at once, and an "in.io" file for input streams. Each test ends with every running
// device stopped before the dialogs and the board are torn down.
class GuiDialogs : public GuiBoard {
  protected:
    // The counts are set in the constructor, so they are already in place when GuiBoard::SetUp
    // runs after it.
    GuiDialogs()
    {
        board_dsps = 4;
        board_devices = 4;
    }
    void SetUp() override
    {
        GuiBoard::SetUp();
        // Starts the dialog bookkeeping afresh. run_cases does the same again before each of its
        // cases.
        dlg_reset();
        // A line input the engine asks for ends at once rather than wait.
        kit::test::setModalResponder([](kit::Form &) { return std::string("Cancel"); });
        // Two lines for the input streams that cases and tests open on "in.io". Without the file,
        // those "input" lines would be refused.
        write_file("in.io", "1\n2\n");
    }
    void TearDown() override
    {
        // A go, step or wait case can leave a device running. Stopping it first means the dialogs
        // are reset and the board is torn down with no target still executing.
        stop_all();
        dlg_reset();
        GuiBoard::TearDown();
    }
    // Stops every device slot whose state says it is running. Each one is selected, "force b" is
    // sent, and the pump runs until the flag clears. Then the device that was current before is
    // selected again and every open notice is answered "Ok". It is called after every case and at
    // teardown, so the next case meets idle devices and no pending notice.
    void stop_all()
    {
        // dev_select below changes current_device, so the current one is remembered here and
        // restored at the end.
        int keep = current_device;
        for (int d = 0; d < DEVICE_SLOTS; d++)
            if (device_states[d] && device_states[d]->running) {
                dev_select(d);
                gui_check_and_run("force b", false);
                // A state that has vanished also ends the wait. Otherwise the predicate would read
                // through a null slot after a device was removed.
                gui_pump_until([d] { return !device_states[d] || !device_states[d]->running; });
            }
        // The remembered device may have been removed by the case (the Device_JTAG "x" lines), so
        // it is reselected only if its record still exists.
        if (dev_record(keep)) dev_select(keep);
        // Notices left open by a refusal or a stop are answered here. Otherwise the next case
        // would start with one still showing.
        for (auto &n : kit::Notice::open()) n->answer("Ok");
        gui_pump();
    }
};

// ---------- driving a form ----------
QAbstractButton *button(kit::Form *f, const char *path) { return qobject_cast<QAbstractButton *>(f->item(path)); }

// Presses the button at the form path, as a mouse click would. A missing button fails the helper's
// own assertion, which returns only from the helper. Callers such as run_cases check
// HasFatalFailure afterwards.
void click(kit::Form *f, const char *path)
{
    QAbstractButton *b = button(f, path);
    ASSERT_NE(b, nullptr) << path;
    b->click();
}

// Empties the line edit, then types the text key by key. Because real key events go through the
// widget, its length limit applies: the Change_Reg value keeps 48 of 60 characters.
void type(kit::Form *f, const char *path, const std::string &text)
{
    auto *e = qobject_cast<QLineEdit *>(f->item(path));
    ASSERT_NE(e, nullptr) << path;
    e->clear();
    QTest::keyClicks(e, QString::fromStdString(text));
}

// QSpinBox::setValue clamps to the box's range, so a value outside it is stored as the nearest
// bound.
void spin(kit::Form *f, const char *path, int v)
{
    auto *s = qobject_cast<QSpinBox *>(f->item(path));
    ASSERT_NE(s, nullptr) << path;
    s->setValue(v);
}

// Selects the rows with these texts (single lists: the one row).
void pick(kit::Form *f, const char *path, const rows &texts)
{
    // Single-selection lists use only the first text. The row is made current, and the dialog's
    // own reading of the row is asserted. A text that matches no row therefore fails here rather
    // than later in the composed line.
    if (auto *l = qobject_cast<QListWidget *>(f->item(path))) {
        for (int i = 0; i < l->count(); i++)
            if (l->item(i)->text().toStdString() == texts.at(0)) l->setCurrentRow(i);
        ASSERT_EQ(dlg_row(f, path), texts.at(0)) << path;
        return;
    }
    // Multi-selection lists are QListViews with a model. Without one there is nothing to pick, so
    // the assertion stops the helper.
    auto *v = qobject_cast<QListView *>(f->item(path));
    ASSERT_TRUE(v && v->model()) << path;
    // Each text is added with Select, not ClearAndSelect, so earlier picks stay selected. The
    // order of picking does not matter: the cases expect lines in list order ({"Dv3", "Dv1"}
    // composes Dv1 first).
    for (const std::string &t : texts) {
        bool found = false;
        for (int r = 0; r < v->model()->rowCount(); r++)
            if (v->model()->index(r, 0).data().toString().toStdString() == t) {
                v->selectionModel()->select(v->model()->index(r, 0), QItemSelectionModel::Select);
                found = true;
            }
        // Every requested text must match some row. A dialog that leaves a row out (a disabled
        // breakpoint on Disable) fails here.
        ASSERT_TRUE(found) << path << " " << t;
    }
}

// The texts of a list item in row order, for either kind of list. The result is empty when the
// path names neither a QListWidget nor a QListView with a model.
rows list_rows(kit::Form *f, const char *path)
{
    rows out;
    if (auto *l = qobject_cast<QListWidget *>(f->item(path)))
        for (int i = 0; i < l->count(); i++) out.push_back(l->item(i)->text().toStdString());
    else if (auto *v = qobject_cast<QListView *>(f->item(path)); v && v->model())
        for (int r = 0; r < v->model()->rowCount(); r++)
            out.push_back(v->model()->index(r, 0).data().toString().toStdString());
    return out;
}

// Every line the dialogs handed to the check, in order, whether it then ran or was refused.
rows checked_texts()
{
    rows out;
    for (auto &c : dlg_checked_lines) out.push_back(c.text);
    return out;
}

// Only the checked lines marked as run. A refused line appears in checked_texts but not here.
rows ran_texts()
{
    rows out;
    for (auto &c : dlg_checked_lines)
        if (c.ran) out.push_back(c.text);
    return out;
}

bool enabled(kit::Form *f, const char *path) { return dlg_enabled(f, path); }

// ---------- the table of cases ----------
struct dlg_case {
    // The case's label, joined with the dialog name in the trace of a failure.
    const char *what;
    const char *dialog;
    std::function<void(GuiDialogs &)> before;  // engine state the fill reads
    std::function<void(kit::Form *)> set;      // the user's choices
    // Path of the button pressed after the choices are set, "Ok" or "Apply" in the cases. Ok is
    // expected to close the dialog unless a refusal or an empty choice keeps it.
    const char *press;
    rows checked;              // texts handed to the check, in order
    rows ran;                  // those that ran
    const char *refusal;       // shown beside refused_item ("" none; null: not in question)
    const char *refused_item;  // null: the message line only
    bool closes;               // gone after the button
};

}  // namespace

// Runs a table of dlg_case for one dialog family. Each case cleans the device, sets up its engine
// state, and opens the dialog fresh. It sets the choices and presses the button. Then it compares
// the composed lines, the lines run, any refusal and whether the dialog closed.
class GuiDialogCases : public GuiDialogs {
  protected:
    void run_cases(const std::vector<dlg_case> &cases)
    {
        for (const dlg_case &c : cases) {
            SCOPED_TRACE(std::string(c.dialog) + ": " + c.what);
            // Every case opens its dialog from scratch. A form left from the case before would
            // keep that case's choices and return 0 from dlg_open.
            dlg_reset();
            // Each case starts from a device without breakpoints or streams.
            for (const char *clean : {"break off", "input off", "output off"}) gui_check_and_run(clean, false);
            // The case's own state comes after the cleanup, so its breakpoints and streams are the
            // only ones the dialog's lists see.
            if (c.before) c.before(*this);
            // Cleared after before() has run its own lines, so only the dialog's lines and notices
            // are compared.
            dlg_checked_lines.clear();
            notices.clear();
            ASSERT_EQ(dlg_open(c.dialog), 1);
            // Guarded pointer: a button that closes the dialog destroys the form later. A raw
            // pointer would then dangle in the checks below.
            QPointer<kit::Form> f = dlg_form(c.dialog);
            ASSERT_TRUE(f);
            if (c.set) c.set(f);
            // An assertion inside click, type, spin or pick returns only from that helper. This
            // stops the whole table instead of pressing a button on a half-filled form.
            if (HasFatalFailure()) return;
            // What the user typed, to see that a refusal leaves it alone.
            std::vector<std::pair<QLineEdit *, QString>> typed;
            // A snapshot of every line edit's text before the press. After a refusal each one must
            // still hold it, so the user can mend the field rather than retype.
            for (QLineEdit *e : f->widget()->findChildren<QLineEdit *>()) typed.push_back({e, e->text()});
            click(f, c.press);
            gui_pump();
            EXPECT_EQ(checked_texts(), c.checked);
            std::string shown;
            // All notices joined in brackets, shown only when the ran lines differ, to tell which
            // refusal intervened.
            for (auto &n : notices) shown += "[" + n + "]";
            if (!c.refusal) {
                // Whether it runs depends on the program in the device: only
                // the composed text is in question.
                stop_all();
                continue;
            }
            EXPECT_EQ(ran_texts(), c.ran) << "notices: " << shown;
            // The newest history line must be the last line run. For a dialog that runs several
            // lines (three steps, two clears) that is the last in list order.
            if (!c.ran.empty()) {
                EXPECT_EQ(std::string(command_history[0]), c.ran.back());
            }
            // A non-empty refusal must appear in three places: the form's Message line, the
            // notices, and (when refused_item is set) the tooltip of the item at fault. The form
            // must still exist, since a refused OK keeps it open.
            if (*c.refusal) {
                ASSERT_TRUE(f);
                EXPECT_EQ(kit::text(f->item("Message")), c.refusal);
                EXPECT_NE(std::find(notices.begin(), notices.end(), c.refusal), notices.end());
                if (c.refused_item) {
                    EXPECT_EQ(f->item(c.refused_item)->toolTip().toStdString(), c.refusal);
                }
                for (auto &[e, text] : typed) EXPECT_EQ(e->text(), text) << e->objectName().toStdString();
            }
            // Ok closes only when something ran without refusal. Apply never closes. "Nothing
            // selected" cases stay open with no line checked.
            EXPECT_EQ(dlg_form(c.dialog) == nullptr, c.closes);
            stop_all();
        }
    }
};


// ---------- device selection and configuration ----------
TEST_F(GuiDialogCases, DeviceDialogs)
{
    // Set_Device opens with device Dv0 already chosen, so Ok alone composes "device Dv0". Removing
    // composes one "x" line per device in list order. A type line puts the adapter, tms line and
    // chain position before the type. The Off option with no device picked composes nothing and
    // shows no message.
    run_cases({
        {"the current device is preselected", "Set_Device", nullptr, nullptr, "Ok", {"device Dv0"}, {"device Dv0"},
         "", nullptr, true},
        {"remove two devices, in list order", "Device_JTAG", nullptr,
         [](kit::Form *f) {
             click(f, "Option/Remove");
             pick(f, "Device/Devices", {"Dv3", "Dv1"});
         },
         "Ok", {"device Dv1 x", "device Dv3 x"}, {"device Dv1 x", "device Dv3 x"}, "", nullptr, true},
        {"adapter, line and position come before the type", "Device_JTAG", nullptr,
         [](kit::Form *f) {
             pick(f, "Dev_Type/VL", {"vl1"});
             pick(f, "Dev_Type/Chain_Pos", {"pos2"});
             pick(f, "Device/Devices", {"Dv2"});
         },
         "Apply", {"device Dv2 vl1 tms0 pos2 78401"}, {"device Dv2 vl1 tms0 pos2 78401"}, "", nullptr, false},
        {"no device selected: nothing, no message", "Device_JTAG", nullptr,
         [](kit::Form *f) { click(f, "Option/Off"); }, "Ok", {}, {}, "", nullptr, false},
    });
}

TEST_F(GuiDialogs, DeviceConfigurationEnablesTheTypeListsOnlyForType)
{
    // Device_JTAG opens with the type list on its default row, eleven types and 32 device rows,
    // and no device selected.
    dlg_open("Device_JTAG");
    kit::Form *f = dlg_form("Device_JTAG");
    EXPECT_EQ(dlg_row(f, "Dev_Type/Device_Type"), "78401");
    EXPECT_EQ(list_rows(f, "Dev_Type/Device_Type").size(), 11u);
    EXPECT_EQ(list_rows(f, "Device/Devices").size(), 32u);
    EXPECT_TRUE(dlg_row_numbers(f, "Device/Devices").empty());
    // Each pass first enables the VL list with Type, then checks that the other option turns it
    // off again. Each of On, Off and Remove is therefore tested from the enabled state.
    for (const char *off : {"Option/On", "Option/Off", "Option/Remove"}) {
        click(f, "Option/Type");
        EXPECT_TRUE(enabled(f, "Dev_Type/VL"));
        click(f, off);
        EXPECT_FALSE(enabled(f, "Dev_Type/VL")) << off;
    }
}

// ---------- execution ----------
TEST_F(GuiDialogCases, ExecutionDialogs)
{
    // One enabled breakpoint, so that Go_Break can be chosen. The composed "#`1" names it, and
    // "`2" is the hit count from the spin box.
    auto one_break = [](GuiDialogs &) { ASSERT_TRUE(gui_check_and_run("break al p:$40", true)); };
    run_cases({
        // OK on Go as it opens goes on from the pc: a restart must be chosen.
        {"go as it opens", "Go_KMR", nullptr, nullptr, "Apply", {"go "}, {"go "}, "", nullptr, false},
        {"go from reset", "Go_KMR", nullptr, [](kit::Form *f) { click(f, "From/Go_From/Reset"); }, "Ok", {"go r"},
         {"go r"}, "", nullptr, true},
        {"go from an empty location", "Go_KMR", nullptr,
         [](kit::Form *f) {
             click(f, "From/Go_From/Reset");
             click(f, "From/Go_From/Location");
         },
         "Apply", {"go "}, {"go "}, "", nullptr, false},
        {"an address that does not evaluate", "Go_KMR", nullptr,
         [](kit::Form *f) {
             click(f, "From/Go_From/Location");
             type(f, "From/Address", "nolabel");
         },
         "Ok", {"go nolabel"}, {}, "Invalid expression", "From/Address", false},
        {"to a breakpoint's second hit", "Go_KMR", one_break,
         [](kit::Form *f) {
             click(f, "From/Go_From/Reset");
             click(f, "Go_Break");
             spin(f, "To/Count", 2);
         },
         "Apply", {"go r #`1 :`2"}, {"go r #`1 :`2"}, "", nullptr, false},
        // Counts carry the decimal marker: `10 is ten steps in any input radix.
        {"trace by lines", "Trace_KMR", nullptr,
         [](kit::Form *f) {
             spin(f, "Count", 10);
             click(f, "Increment/Lines");
         },
         "Apply", {"trace `10 li"}, {"trace `10 li"}, "", nullptr, false},
        {"three devices stepped", "Step_KMR", nullptr,
         [](kit::Form *f) {
             spin(f, "Count", 3);
             pick(f, "Device/Devices", {"Dv1", "Dv2", "Dv3"});
         },
         "Ok", {"step `3 in", "step `3 in", "step `3 in"}, {"step `3 in", "step `3 in", "step `3 in"}, "", nullptr,
         true},
        {"until", "Until_KMR", nullptr, [](kit::Form *f) { type(f, "Address", "p:$10"); }, "Apply",
         {"until p:$10"}, {"until p:$10"}, "", nullptr, false},
        {"up", "Up", nullptr, [](kit::Form *f) { spin(f, "Count", 12); }, "Apply", {"up `12"}, {}, nullptr, nullptr,
         false},
        {"down", "Down", nullptr, [](kit::Form *f) { spin(f, "Count", 2); }, "Apply", {"down `2"}, {}, nullptr,
         nullptr, false},
        {"finish", "Finish_KMR", nullptr, nullptr, "Apply", {"finish"}, {"finish"}, "", nullptr, false},
        {"wait some seconds", "Wait", nullptr, [](kit::Form *f) { spin(f, "Count", 3); }, "Ok", {"wait `3"},
         {"wait `3"}, "", nullptr, true},
    });
}

// Steps three other devices from the Step dialog while device 2 is current. The dialog must step
// each named device, hand back device 2 as current, and leave device 2's instruction count as it
// was.
TEST_F(GuiDialogs, StepOnSeveralDevicesRestoresTheCurrentDevice)
{
    dev_select(2);
    dlg_open("Step_KMR");
    kit::Form *f = dlg_form("Step_KMR");
    uint32_t before[4];
    // Instruction counts before the press; only device 2's is compared afterwards.
    for (int d = 0; d < 4; d++) before[d] = device_table[d]->instruction_count;
    pick(f, "Device/Devices", {"Dv0", "Dv1", "Dv3"});
    spin(f, "Count", 2);
    click(f, "Increment/Instructions");
    click(f, "Apply");
    EXPECT_EQ(current_device, 2);
    // Three identical lines, one per picked device. The counts carry the decimal marker and the
    // Instructions increment, as "`2 in".
    EXPECT_EQ(ran_texts(), rows(3, "step `2 in"));
    EXPECT_EQ(device_table[2]->instruction_count, before[2]);
}

TEST_F(GuiDialogs, ExecutionPresetsFollowTheDevice)
{
    // Lines when the device shows source (view or source window).
    for (int source : {0, 1, 2}) {
        // Pass 1 sets view mode 2, pass 2 sets the source window, and pass 0 sets neither. Radio 0
        // is expected whenever either shows source, radio 1 otherwise.
        device_states[0]->view_mode = source == 1 ? 2 : 0;
        device_states[0]->source_window = source == 2;
        dlg_open("Next_KMR");
        kit::Form *f = dlg_form("Next_KMR");
        EXPECT_EQ(dlg_radio(f, "Increment"), source ? 0 : 1) << source;
        click(f, "Cancel");
        gui_pump();
    }
    // Restored so the Go and Wait checks below start from the device without source shown.
    device_states[0]->view_mode = 0;
    device_states[0]->source_window = 0;

    // Without enabled breakpoints the breakpoint choice is off.
    dlg_open("Go_KMR");
    // With no breakpoints the Go_Break choice is disabled and the breakpoint list is empty.
    kit::Form *go = dlg_form("Go_KMR");
    EXPECT_FALSE(enabled(go, "Go_Break"));
    EXPECT_TRUE(list_rows(go, "To/Break_Num").empty());
    // It opens at the current pc: Location, its address offered and empty.
    EXPECT_EQ(dlg_radio(go, "From/Go_From"), 1);
    EXPECT_TRUE(enabled(go, "From/Address") && enabled(go, "From/Address_Lab"));
    EXPECT_EQ(kit::text(go->item("From/Address")), "");
    // Reset greys the address and its label; Location brings both back, so the address is only
    // editable where it is used.
    click(go, "From/Go_From/Reset");
    EXPECT_FALSE(enabled(go, "From/Address") || enabled(go, "From/Address_Lab"));
    click(go, "From/Go_From/Location");
    EXPECT_TRUE(enabled(go, "From/Address") && enabled(go, "From/Address_Lab"));
    click(go, "Cancel");
    gui_pump();
    // Breakpoint #2 enabled and #3 disabled, so the list offered by Go holds only "#`2".
    ASSERT_TRUE(run("break #2 al p:$40"));
    ASSERT_TRUE(run("break #3 al p:$50"));
    ASSERT_TRUE(run("break #3 d"));
    dlg_open("Go_KMR");
    go = dlg_form("Go_KMR");
    EXPECT_TRUE(enabled(go, "Go_Break"));
    EXPECT_EQ(list_rows(go, "To/Break_Num"), rows{"#`2"});
    // The "To" group stays off until Go_Break is ticked, so a count cannot be set without a
    // breakpoint to count.
    EXPECT_FALSE(enabled(go, "To"));
    click(go, "Go_Break");
    EXPECT_TRUE(enabled(go, "To"));

    dlg_open("Wait");
    kit::Form *wait = dlg_form("Wait");
    // Forever is a toggle: the first click greys the seconds count, and the second gives it back.
    click(wait, "Forever");
    EXPECT_FALSE(enabled(wait, "Count"));
    click(wait, "Forever");
    EXPECT_TRUE(enabled(wait, "Count"));
}

// ---------- breakpoints ----------
TEST_F(GuiDialogCases, BreakpointDialogs)
{
    // Breakpoints #1, #2 and #4, with #2 disabled. Clear lists all three, Enable offers only #2,
    // and Disable only #1 and #4.
    auto three = [](GuiDialogs &) {
        for (const char *l : {"break #1 al p:$40", "break #2 al p:$41", "break #4 al p:$42", "break #2 d"})
            ASSERT_TRUE(gui_check_and_run(l, true)) << l;
    };
    // An input stream #1 on "in.io", so the Eof choice is enabled and composes "eof #`1".
    auto input_stream = [](GuiDialogs &) { ASSERT_TRUE(gui_check_and_run("input #1 p:$20 \"in.io\"", true)); };
    // In a software break line an empty condition leaves a double blank between address and count;
    // "h" is the default action. The command text is added only while the Command action is
    // chosen. Hardware lines leave blanks where an unused second condition would go.
    run_cases({
        {"a software breakpoint with the defaults", "Set_SW_Break", nullptr,
         [](kit::Form *f) { type(f, "Addr/Addr", "p:$40"); }, "Ok", {"break #`1 al p:$40  `1 h "},
         {"break #`1 al p:$40  `1 h "}, "", nullptr, true},
        {"condition, count and a command", "Set_SW_Break", nullptr,
         [](kit::Form *f) {
             pick(f, "Type/Bp_Type", {"eq"});
             type(f, "Addr/Addr", "p:$41");
             type(f, "Expr/Expression", "x0==1");
             spin(f, "Count", 3);
             click(f, "Action/Command");
             type(f, "Cmd/Command_Text", "display");
         },
         "Apply", {"break #`1 eq p:$41 t(x0==1) `3 x display"}, {"break #`1 eq p:$41 t(x0==1) `3 x display"}, "",
         nullptr, false},
        {"the command text only goes with the command action", "Set_SW_Break", nullptr,
         [](kit::Form *f) {
             type(f, "Addr/Addr", "p:$41");
             click(f, "Action/Command");
             type(f, "Cmd/Command_Text", "display");
             click(f, "Action/Inc2");
         },
         "Apply", {"break #`1 al p:$41  `1 i2 "}, {"break #`1 al p:$41  `1 i2 "}, "", nullptr, false},
        {"end of an input stream", "Set_SW_Break", input_stream, [](kit::Form *f) { click(f, "Eof"); }, "Apply",
         {"break #`1 eof #`1  `1 h "}, {"break #`1 eof #`1  `1 h "}, "", nullptr, false},
        {"a bad address is refused beside its field", "Set_SW_Break", nullptr,
         [](kit::Form *f) { type(f, "Addr/Addr", "p:nolabel"); }, "Ok", {"break #`1 al p:nolabel  `1 h "}, {},
         "Invalid expression", "Addr/Addr", false},
        {"clear two, in list order", "Clear_Break", three, [](kit::Form *f) { pick(f, "Number", {"#`4", "#`1"}); },
         "Ok", {"break #`1 off", "break #`4 off"}, {"break #`1 off", "break #`4 off"}, "", nullptr, true},
        {"nothing selected", "Clear_Break", three, nullptr, "Ok", {}, {}, "", nullptr, false},
        {"enable offers the disabled one", "Enable_Break", three, [](kit::Form *f) { pick(f, "Number", {"#`2"}); },
         "Ok", {"break #`2 e"}, {"break #`2 e"}, "", nullptr, true},
        {"disable", "Disable_Break", three, [](kit::Form *f) { pick(f, "Number", {"#`4"}); }, "Ok",
         {"break #`4 d"}, {"break #`4 d"}, "", nullptr, true},
        {"hardware: one condition only", "Set_HW_Break_784", nullptr,
         [](kit::Form *f) {
             pick(f, "Type/Bp_Type", {"pa"});
             pick(f, "Type/Bp_Space", {"p"});
             type(f, "First_Condition/Addr", "$10");
             click(f, "Option/Only");
         },
         "Apply", {"break #`1 r pa == p:$10     `1 h "}, {"break #`1 r pa == p:$10     `1 h "}, "", nullptr,
         false},
        {"hardware: two conditions joined", "Set_HW_Break_784", nullptr,
         [](kit::Form *f) {
             pick(f, "Type/Bp_Type", {"xa"});
             pick(f, "Type/Bp_Space", {"x"});
             type(f, "First_Condition/Addr", "$10");
             click(f, "Second_Condition/Access/Write");
             click(f, "Second_Condition/Qualifier/Not_Equal");
             type(f, "Second_Condition/Addr", "$20");
         },
         "Apply", {"break #`1 r xa == x:$10 and w != x:$20  `1 h "}, {"break #`1 r xa == x:$10 and w != x:$20  `1 h "},
         "", nullptr, false},
    });
}

// The dialogs compose break lines, so the command's refusal of a software
// breakpoint on an instruction's second word answers their button, naming
// the instruction, and no breakpoint is set; the instruction's first word
// takes one.
TEST_F(GuiDialogs, ASoftwareBreakpointInsideAnInstructionIsRefusedFromTheDialog)
{
    // The program is loaded through the frames fixture. inside is the word just before the
    // "rec.call" address. The expected notice names inside as word 2 of a two-word jle instruction
    // at inside - 1.
    cdb_frames::layout at;
    ASSERT_NO_FATAL_FAILURE(frames_program_load(at, "", false));
    const uint32_t inside = at["rec.call"] - 1;
    dlg_open("Set_SW_Break");
    kit::Form *sw = dlg_form("Set_SW_Break");
    ASSERT_TRUE(sw);
    notices.clear();
    type(sw, "Addr/Addr", "p:$" + gui_hex(inside));
    click(sw, "Apply");
    gui_pump();
    // The line passes the dialog's check and runs. The refusal comes from the break command
    // itself, and no breakpoint is left behind.
    EXPECT_EQ(ran_texts(), rows{"break #`1 al p:$" + gui_hex(inside) + "  `1 h "});
    const std::string named =
        "p:$" + gui_hex(inside) + " is word 2 of the instruction at p:$" + gui_hex(inside - 1) + " (jle";
    // Matches the notice by its start only; the text after the opening bracket is left unchecked.
    auto names = [&](const std::string &n) { return n.rfind(named, 0) == 0; };
    EXPECT_NE(std::find_if(notices.begin(), notices.end(), names), notices.end());
    EXPECT_EQ(cur_device_state->breakpoints, nullptr);
    stop_all();
    // Cleared so that the second Apply is judged alone. stop_all above has already answered the
    // first refusal's notice.
    dlg_checked_lines.clear();
    type(sw, "Addr/Addr", "p:$" + gui_hex(inside - 1));
    click(sw, "Apply");
    gui_pump();
    // The instruction's first word is accepted, and the breakpoint lies at exactly that address.
    ASSERT_NE(cur_device_state->breakpoints, nullptr);
    EXPECT_EQ(cur_device_state->breakpoints->address, inside - 1);
    click(sw, "Cancel");
}

TEST_F(GuiDialogs, BreakpointDialogsFollowTheListAndTheirSwitches)
{
    for (const char *l : {"break #1 al p:$40", "break #2 al p:$41", "break #4 al p:$42"}) ASSERT_TRUE(run(l));
    dlg_open("Set_SW_Break");
    kit::Form *sw = dlg_form("Set_SW_Break");
    // With #1, #2 and #4 in use, the number preset is 3, the first free one. After #3 is set, the
    // preset moves to 5.
    EXPECT_EQ(dlg_value(sw, "Number"), 3);
    EXPECT_EQ(list_rows(sw, "Type/Bp_Type").size(), 17u);
    // No input stream is open, so end of file cannot be chosen and the stream list is empty.
    EXPECT_FALSE(enabled(sw, "Eof"));
    EXPECT_TRUE(list_rows(sw, "File/File").empty());
    type(sw, "Addr/Addr", "p:$43");
    click(sw, "Apply");
    EXPECT_EQ(ran_texts(), rows{"break #`3 al p:$43  `1 h "});
    EXPECT_EQ(dlg_value(sw, "Number"), 5);  // the next free one after the run
    // The command text group follows the action radio: on for Command, off again for Note.
    EXPECT_FALSE(enabled(sw, "Cmd"));
    click(sw, "Action/Command");
    EXPECT_TRUE(enabled(sw, "Cmd"));
    click(sw, "Action/Note");
    EXPECT_FALSE(enabled(sw, "Cmd"));
    click(sw, "Cancel");
    gui_pump();

    ASSERT_TRUE(run("input #1 p:$20 \"in.io\""));
    ASSERT_TRUE(run("input #3 p:$21 \"in.io\""));
    dlg_open("Set_SW_Break");
    sw = dlg_form("Set_SW_Break");
    // Both open input streams are offered, with the backquote marker, in number order.
    EXPECT_EQ(list_rows(sw, "File/File"), (rows{"#`1", "#`3"}));
    EXPECT_TRUE(enabled(sw, "Eof"));
    EXPECT_FALSE(enabled(sw, "File"));
    // Eof swaps the groups: the stream list comes on while the type and address go off, and a
    // second click swaps them back.
    click(sw, "Eof");
    EXPECT_TRUE(enabled(sw, "File"));
    EXPECT_FALSE(enabled(sw, "Type") || enabled(sw, "Addr"));
    click(sw, "Eof");
    EXPECT_FALSE(enabled(sw, "File"));
    EXPECT_TRUE(enabled(sw, "Type") && enabled(sw, "Addr"));
    click(sw, "Cancel");
    gui_pump();

    // Acted-on rows leave the list at once.
    ASSERT_TRUE(run("break #2 d"));
    dlg_open("Disable_Break");
    kit::Form *dis = dlg_form("Disable_Break");
    // Only enabled breakpoints are offered to Disable, so #2 is missing. After Apply the disabled
    // ones leave the list without reopening the dialog.
    EXPECT_EQ(list_rows(dis, "Number"), (rows{"#`1", "#`3", "#`4"}));
    pick(dis, "Number", {"#`1", "#`3"});
    click(dis, "Apply");
    EXPECT_EQ(list_rows(dis, "Number"), rows{"#`4"});
    click(dis, "Cancel");
    gui_pump();
    dlg_open("Enable_Break");
    // Enable offers the disabled ones: #2 from before, and #1 and #3 just disabled.
    EXPECT_EQ(list_rows(dlg_form("Enable_Break"), "Number"), (rows{"#`1", "#`2", "#`3"}));

    dlg_open("Set_HW_Break_784");
    kit::Form *hw = dlg_form("Set_HW_Break_784");
    // The hardware dialog's own four access types, and one row per space name. Split spaces appear
    // once, as the trailing comment counts.
    EXPECT_EQ(list_rows(hw, "Type/Bp_Type"), (rows{"dma", "pa", "xa", "ya"}));
    EXPECT_EQ(list_rows(hw, "Type/Bp_Space").size(), 15u);  // 17 regions, "pi" and "xi" split in two
    EXPECT_EQ(dlg_value(hw, "Number"), 5);
    // Only turns off the second condition. Each of And, Or and Then turns it back on, and each
    // pass starts from Only so every join is tested from off.
    click(hw, "Option/Only");
    EXPECT_FALSE(enabled(hw, "Second_Condition"));
    for (const char *join : {"Option/And", "Option/Or", "Option/Then"}) {
        click(hw, "Option/Only");
        click(hw, join);
        EXPECT_TRUE(enabled(hw, "Second_Condition")) << join;
    }
}

// A space split into several regions is offered once, where it first
// stands: the commands these lists compose name the space, not the bank.
TEST_F(GuiDialogs, RegionListsNameEachSpaceOnceInTableOrder)
{
    // Distinct region names in the device type's table order, each kept where it first occurs.
    // That is the list the memory dialogs must show.
    rows names;
    for (int i = 0; i < cur_device_type->region_count; i++)
        if (std::find(names.begin(), names.end(), cur_device_type->regions[i].name) == names.end())
            names.push_back(cur_device_type->regions[i].name);
    // Fails the test if the type has no space split over several regions, since nothing would then
    // be tested.
    ASSERT_LT(names.size(), size_t(cur_device_type->region_count));  // the type has split spaces
    for (const char *dialog : {"Disp_Mem", "Change_Mem"}) {
        SCOPED_TRACE(dialog);
        dlg_open(dialog);
        kit::Form *f = dlg_form(dialog);
        ASSERT_NE(f, nullptr);
        rows shown = list_rows(f, "Memory_Space");
        EXPECT_EQ(shown, names);
        // "pi" and "xi" are the split spaces; each must be offered exactly once.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "pi"), 1);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "xi"), 1);
        click(f, "Cancel");
        gui_pump();
    }
}

// ---------- radix, copy, change, type ----------
TEST_F(GuiDialogCases, DataDialogs)
{
    // Set_Radix runs the memory range first, then one line per register in list order (a0 before
    // x1). An end with no start composes "radix d p:..$10" and is refused on the message line
    // only. Change_Mem with no value composes nothing. A register change runs once per picked
    // register.
    run_cases({
        {"a range, then each register in list order", "Set_Radix", nullptr,
         [](kit::Form *f) {
             pick(f, "Memory/Memory_Map", {"x"});
             type(f, "Memory/Start_Addr", "$0");
             type(f, "Memory/End_Addr", "$10");
             click(f, "Radix/Unsigned");
             pick(f, "Regs/Registers", {"x1", "a0"});
         },
         "Ok", {"radix u x:$0..$10", "radix u a0", "radix u x1"}, {"radix u x:$0..$10", "radix u a0", "radix u x1"},
         "", nullptr, true},
        {"only an end", "Set_Radix", nullptr, [](kit::Form *f) { type(f, "Memory/End_Addr", "$10"); }, "Apply",
         {"radix d p:..$10"}, {}, "Missing expression", nullptr, false},
        {"nothing to do", "Set_Radix", nullptr, nullptr, "Ok", {}, {}, "", nullptr, false},
        {"default radix", "Set_Def_Radix", nullptr, [](kit::Form *f) { click(f, "Radix/Unsigned"); }, "Ok",
         {"radix u"}, {"radix u"}, "", nullptr, true},
        {"copy a block", "Copy_Mem", nullptr,
         [](kit::Form *f) {
             pick(f, "From/From_Memory_Space", {"x"});
             type(f, "From/From_Start_Address", "$0");
             type(f, "From/From_End_Address", "$3");
             pick(f, "To/To_Memory_Space", {"y"});
             type(f, "To/To_Start_Address", "$10");
         },
         "Ok", {"copy x:$0..$3 y:$10"}, {"copy x:$0..$3 y:$10"}, "", nullptr, true},
        {"an empty value runs nothing", "Change_Mem", nullptr, [](kit::Form *f) { type(f, "Start_Address", "$10"); },
         "Ok", {}, {}, "", nullptr, false},
        {"change a memory range", "Change_Mem", nullptr,
         [](kit::Form *f) {
             pick(f, "Memory_Space", {"y"});
             type(f, "Start_Address", "$10");
             type(f, "End_Address", "$12");
             type(f, "Value", "$5");
         },
         "Apply", {"change y:$10..$12 $5"}, {"change y:$10..$12 $5"}, "", nullptr, false},
        {"a value the change refuses", "Change_Mem", nullptr,
         [](kit::Form *f) {
             pick(f, "Memory_Space", {"x"});
             type(f, "Start_Address", "$10");
             type(f, "Value", "nolabel");
         },
         "Ok", {"change x:$10 nolabel"}, {}, "Invalid expression", "Value", false},
        {"change registers", "Change_Reg", nullptr,
         [](kit::Form *f) {
             type(f, "Value_Text", "$12");
             pick(f, "Regs/Registers", {"y0", "x0"});
         },
         "Ok", {"change x0 $12", "change y0 $12"}, {"change x0 $12", "change y0 $12"}, "", nullptr, true},
        {"type", "Type", nullptr, [](kit::Form *f) { type(f, "Expression", "{i}"); }, "Apply", {"type {i}"}, {},
         nullptr, nullptr, false},
    });
}

TEST_F(GuiDialogs, RegisterRowsAndTheDefaultRadixPreset)
{
    dlg_open("Change_Reg");
    rows regs = list_rows(dlg_form("Change_Reg"), "Regs/Registers");
    ASSERT_FALSE(regs.empty());
    // Each group alphabetical, the groups in type order; the repeated
    // peripherals carry their digit.
    auto at = [&](const std::string &r) { return std::find(regs.begin(), regs.end(), r) - regs.begin(); };
    EXPECT_LT(at("a0"), at("a1"));
    EXPECT_LT(at("x0"), at("y0"));
    // The rows up to y1 must be alphabetical. The group after it is not compared, since groups
    // follow the type's order.
    std::vector<std::string> sorted_core(regs.begin(), regs.begin() + at("y1") + 1);
    EXPECT_TRUE(std::is_sorted(sorted_core.begin(), sorted_core.end()));
    EXPECT_EQ(std::count(regs.begin(), regs.end(), "a0"), 1);

    // Fractional has no button: Decimal stands for it.
    for (auto [radix, button] : {std::pair{2, 0}, std::pair{3, 1}, std::pair{4, 2}, std::pair{0, 3}}) {
        device_states[0]->radix = radix;
        dlg_open("Set_Def_Radix");
        EXPECT_EQ(dlg_radio(dlg_form("Set_Def_Radix"), "Radix"), button) << radix;
        click(dlg_form("Set_Def_Radix"), "Cancel");
        gui_pump();
    }
    dlg_open("Set_Radix");
    // The range dialog does not offer floating point but does offer fractional, unlike the
    // default-radix dialog.
    EXPECT_FALSE(enabled(dlg_form("Set_Radix"), "Radix/Floating_Point"));
    EXPECT_TRUE(enabled(dlg_form("Set_Radix"), "Radix/Fractional"));
}

// ---------- watch, where, evaluate, list, disassemble, display ----------
TEST_F(GuiDialogCases, ShowDialogs)
{
    // Watch and evaluate leave a blank where no radix was picked, as their command does. Where,
    // Up, Down and Type have refusal null, so only their composed text is compared. A double quote
    // inside the address is refused before the check, so nothing is checked at all.
    run_cases({
        {"an empty expression", "Add_Watch", nullptr, nullptr, "Ok", {}, {}, "Empty expression string", "Expression",
         false},
        {"the default radix leaves a blank", "Add_Watch", nullptr,
         [](kit::Form *f) {
             type(f, "Expression", "x0");
             click(f, "Radix/Default");
         },
         "Apply", {"watch  x0"}, {"watch  x0"}, "", nullptr, false},
        {"watch as the command does, unless a radix is picked", "Add_Watch", nullptr,
         [](kit::Form *f) { type(f, "Expression", "x0"); }, "Apply", {"watch  x0"}, {"watch  x0"}, "", nullptr,
         false},
        {"hexadecimal", "Add_Watch", nullptr,
         [](kit::Form *f) {
             type(f, "Expression", "x0");
             click(f, "Radix/Hexadecimal");
         },
         "Apply", {"watch h x0"}, {"watch h x0"}, "", nullptr, false},
        {"where from the outermost frame", "Where", nullptr,
         [](kit::Form *f) {
             spin(f, "Count", 12);
             click(f, "Frames/Outermost");
         },
         "Apply", {"where -`12"}, {}, nullptr, nullptr, false},
        {"evaluate as the command does, unless a radix is picked", "Evaluate", nullptr,
         [](kit::Form *f) { type(f, "Expression", "$10"); }, "Ok", {"evaluate  $10"}, {"evaluate  $10"}, "",
         nullptr, true},
        {"evaluate in decimal", "Evaluate", nullptr,
         [](kit::Form *f) {
             type(f, "Expression", "$10");
             click(f, "Radix/Decimal");
         },
         "Ok", {"evaluate d $10"}, {"evaluate d $10"}, "", nullptr, true},
        {"list the next lines", "List_File", nullptr, [](kit::Form *f) { click(f, "List/Next"); }, "Apply",
         {"list \"+\""}, {"list \"+\""}, "", nullptr, false},
        {"list at an address left empty", "List_File", nullptr, [](kit::Form *f) { click(f, "List/Addr"); }, "Apply",
         {"list \"\""}, {}, "Missing expression", nullptr, false},
        {"a quote cannot go inside quotes", "List_File", nullptr,
         [](kit::Form *f) {
             click(f, "List/Addr");
             type(f, "Address/Address", "a\"b");
         },
         "Ok", {}, {}, "A file name or argument in double quotes cannot hold a double quote", "Address/Address", false},
        {"disassemble a range", "Disassemble", nullptr,
         [](kit::Form *f) {
             type(f, "Start_Address", "$0");
             type(f, "End_Address", "$4");
         },
         "Ok", {"disassemble p:$0..$4"}, {"disassemble p:$0..$4"}, "", nullptr, true},
        {"display registers", "Disp_Reg", nullptr,
         [](kit::Form *f) {
             click(f, "Display/On");
             pick(f, "Regs/Registers", {"x0", "a0"});
         },
         "Apply", {"display on a0", "display on x0"}, {"display on a0", "display on x0"}, "", nullptr, false},
        {"display memory off", "Disp_Mem", nullptr,
         [](kit::Form *f) {
             click(f, "Display/Off");
             pick(f, "Memory_Space", {"x"});
             type(f, "Start_Address", "$0");
             type(f, "End_Address", "$3");
         },
         "Ok", {"display off x:$0..$3"}, {"display off x:$0..$3"}, "", nullptr, true},
        {"no watch to remove", "Watch_Off", nullptr, nullptr, "Ok", {}, {}, "", nullptr, false},
        {"remove a watch", "Watch_Off",
         [](GuiDialogs &) {
             gui_check_and_run("watch off", false);
             for (const char *l : {"watch x0", "watch y0", "watch a"}) ASSERT_TRUE(gui_check_and_run(l, true)) << l;
         },
         [](kit::Form *f) { pick(f, "Number", {"#`3", "#`1"}); }, "Ok", {"watch #`1 off", "watch #`3 off"},
         {"watch #`1 off", "watch #`3 off"}, "", nullptr, true},
    });
}

TEST_F(GuiDialogs, WhereStartsAtTheStackDepthAndDisplayOffersOnlyOnOff)
{
    // Three watches #1 to #3, so removing #2 must leave a gap in the list rather than renumber.
    for (const char *l : {"watch x0", "watch y0", "watch a"}) ASSERT_TRUE(run(l));
    dlg_open("Watch_Off");
    kit::Form *w = dlg_form("Watch_Off");
    EXPECT_EQ(list_rows(w, "Number"), (rows{"#`1", "#`2", "#`3"}));
    pick(w, "Number", {"#`2"});
    click(w, "Apply");
    EXPECT_EQ(list_rows(w, "Number"), (rows{"#`1", "#`3"}));

    dlg_open("Where");
    // Where opens with its count at zero.
    EXPECT_EQ(dlg_value(dlg_form("Where"), "Count"), 0);
    dlg_open("Disp_Mem");
    // The read/write choices of Disp_Mem stay off; only On and Off are offered.
    for (const char *b : {"Display/Read", "Display/Write", "Display/Read_Write"})
        EXPECT_FALSE(enabled(dlg_form("Disp_Mem"), b)) << b;
    dlg_open("List_File");
    kit::Form *l = dlg_form("List_File");
    // The address field is live only while List/Addr is chosen. Choosing Previous turns it off
    // again.
    EXPECT_FALSE(enabled(l, "Address"));
    click(l, "List/Addr");
    EXPECT_TRUE(enabled(l, "Address"));
    click(l, "List/Previous");
    EXPECT_FALSE(enabled(l, "Address"));
}

// ---------- window-opening ----------
TEST_F(GuiDialogCases, WindowDialogs)
{
    // With no window number picked, Watch_Win composes "win1" and leaves a blank for the radix.
    // Memory_Win presets the first region and its start address. Register_Win presets the device
    // type's first register group.
    run_cases({
        {"a watch window", "Watch_Win", nullptr,
         [](kit::Form *f) {
             spin(f, "Win_Num", 2);
             click(f, "Radix/Hexadecimal");
             type(f, "Expression", "x0");
         },
         "Apply", {"wwatch win2 h x0"}, {"wwatch win2 h x0"}, "", nullptr, false},
        {"no expression", "Watch_Win", nullptr, nullptr, "Ok", {}, {}, "Empty expression string", "Expression",
         false},
        {"the watch's own radix unless one is picked, as Display > Watch > Add does", "Watch_Win", nullptr,
         [](kit::Form *f) { type(f, "Expression", "x0"); }, "Apply", {"wwatch win1  x0"}, {"wwatch win1  x0"}, "",
         nullptr, false},
        {"the first memory row: its region and address", "Memory_Win", nullptr, nullptr, "Ok", {"wmemory p $0"},
         {"wmemory p $0"}, "", nullptr, true},
        {"a register group", "Register_Win", nullptr, nullptr, "Ok",
         {"wregister " + std::string(cur_device_type->groups[0].name)},
         {"wregister " + std::string(cur_device_type->groups[0].name)}, "", nullptr, true},
    });
}

TEST_F(GuiDialogs, TheMemoryWindowDialogOpensAtTheRegionStartAndStaysInFront)
{
    dlg_open("Memory_Win");
    kit::Form *f = dlg_form("Memory_Win");
    // One row per region of the type, seventeen in all, not merged by space as the memory dialogs'
    // lists are.
    EXPECT_EQ(list_rows(f, "Memory_Map").size(), 17u);
    // Every row is shown whole, its range and description to read.
    auto *l = f->itemAs<QListWidget>("Memory_Map");
    ASSERT_NE(l, nullptr);
    // Pumped so the list has its final layout before the viewport width is compared.
    gui_pump();
    EXPECT_EQ(list_rows(f, "Memory_Map")[0], "p $0; 0..ffffff, " + std::string(cur_core_record->region_help_table[0]));
    // Each row's text, measured in the list's own font, must fit the viewport width, so no
    // description is cut off.
    for (int i = 0; i < l->count(); i++)
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->item(i)->text()), l->viewport()->width())
            << l->item(i)->text().toStdString();
    // Apply opens memory window 1 and leaves the dialog open and visible in front. A second Apply
    // opens window 2.
    click(f, "Apply");
    window_record *mem = window_find(WIN_MEMORY, 0, 1);
    ASSERT_NE(mem, nullptr);
    EXPECT_TRUE(f->widget()->isVisible());
    EXPECT_TRUE(dlg_form("Memory_Win"));
    click(f, "Apply");
    EXPECT_NE(window_find(WIN_MEMORY, 0, 2), nullptr);
    EXPECT_TRUE(f->widget()->isVisible());
}

// ---------- files and streams ----------
TEST_F(GuiDialogCases, FileDialogs)
{
    // Opens a command log so that Log_Close has its Commands choice enabled.
    auto logs = [](GuiDialogs &) { ASSERT_TRUE(gui_check_and_run("log c \"cmds.log\"", true)); };
    auto redirections = [](GuiDialogs &) {
        // in.txt is written first, since redirect stdin needs a file to read from. stdout and
        // stderr then get their own files.
        FILE *in = fopen("in.txt", "w");
        ASSERT_NE(in, nullptr);
        fputs("1\n", in);
        fclose(in);
        for (const char *l : {"redirect stdin \"in.txt\"", "redirect stdout \"out.txt\"", "redirect stderr \"err.txt\""})
            ASSERT_TRUE(gui_check_and_run(l, true)) << l;
    };
    // Output streams #1 and #3, so the first free number offered for a new output is #2.
    auto streams_1_3 = [](GuiDialogs &) {
        for (const char *l : {"output #1 p:$20 term", "output #3 p:$21 term"}) ASSERT_TRUE(gui_check_and_run(l, true));
    };
    // Redir_Off is clicked in the order err, in, out but composes stdin, stdout, stderr. Output to
    // the terminal drops the typed file name. Output defaults to "-rd". Load as it opens composes
    // a blank option for memory and symbols; "Symbols" composes "d".
    run_cases({
        {"close the command log", "Log_Close", logs, [](kit::Form *f) { click(f, "File_Type/Commands"); }, "Ok",
         {"log off c"}, {"log off c"}, "", nullptr, true},
        {"end all three redirections, in order", "Redir_Off", redirections,
         [](kit::Form *f) {
             for (const char *b : {"Streams/Std_Err", "Streams/Std_In", "Streams/Std_Out"}) click(f, b);
         },
         "Ok", {"redirect stdin off", "redirect stdout off", "redirect stderr off"},
         {"redirect stdin off", "redirect stdout off", "redirect stderr off"}, "", nullptr, true},
        {"redirect a stream into a file with blanks", "Redir_Stream", nullptr,
         [](kit::Form *f) {
             click(f, "Stream/Stdout");
             type(f, "File_Name/File_Name", "out file.txt");
         },
         "Ok", {"redirect stdout \"out file.txt\""}, {"redirect stdout \"out file.txt\""}, "", nullptr, true},
        {"output to the terminal ignores the file", "Output_Open_KMR", nullptr,
         [](kit::Form *f) {
             type(f, "Addr/Address", "p:$20");
             type(f, "File_Name/File_Name", "ignored.io");
             click(f, "To/Term");
             click(f, "Radix/Hexadecimal");
         },
         "Apply", {"output #`1 p:$20 term -rh"}, {"output #`1 p:$20 term -rh"}, "", nullptr, false},
        {"output into a file", "Output_Open_KMR", streams_1_3,
         [](kit::Form *f) {
             type(f, "Addr/Address", "p:$22");
             type(f, "File_Name/File_Name", "o.io");
         },
         "Ok", {"output #`2 p:$22 \"o.io\" -rd"}, {"output #`2 p:$22 \"o.io\" -rd"}, "", nullptr, true},
        {"a file target without a name runs nothing", "Output_Open_KMR", nullptr,
         [](kit::Form *f) { type(f, "Addr/Address", "p:$22"); }, "Ok", {}, {}, "", nullptr, false},
        {"input from a file", "Input_Open_KMR", nullptr,
         [](kit::Form *f) {
             type(f, "Address/Address", "p:$30");
             type(f, "File_Name/File_Name", "in.io");
             click(f, "Radix/Unsigned");
         },
         "Ok", {"input #`1 p:$30 \"in.io\" -ru"}, {"input #`1 p:$30 \"in.io\" -ru"}, "", nullptr, true},
        {"close output streams", "Output_Close", streams_1_3, [](kit::Form *f) { pick(f, "Number", {"#`3"}); },
         "Ok", {"output #`3 off"}, {"output #`3 off"}, "", nullptr, true},
        // As it opens, Load brings memory and symbols: the source, calls and
        // C watches need both.
        {"load as it opens", "Load_COFF", nullptr, [](kit::Form *f) { type(f, "File_Name/File_Name", "p.cld"); },
         "Apply", {"load  \"p.cld\""}, {"load  \"p.cld\""}, "", nullptr, false},
        {"load symbols of a file", "Load_COFF", nullptr,
         [](kit::Form *f) {
             click(f, "Load/Symbols");
             type(f, "File_Name/File_Name", "no such.cld");
         },
         "Apply", {"load d \"no such.cld\""}, {"load d \"no such.cld\""}, "", nullptr, false},
        {"a quote in the file name", "Load_COFF", nullptr,
         [](kit::Form *f) { type(f, "File_Name/File_Name", "a\"b.cld"); }, "Ok", {}, {},
         "A file name or argument in double quotes cannot hold a double quote", "File_Name/File_Name", false},
    });
}

TEST_F(GuiDialogs, SaveMemoryAddsTheExtensionOfItsKind)
{
    // kind selects the save entry and with it the added extension. In the table, kind 1 adds
    // ".cld" and kind 5 adds ".lod". A name that already has one keeps it. The dot in "dir.x"
    // belongs to the directory, so ".lod" is still added.
    struct {
        int kind;
        const char *name, *end, *line;
    } cases[] = {
        {1, "img", "$10", "save p:$0..$10 \"img.cld\""},
        {5, "img", "$10", "save p:$0..$10 \"img.lod\""},
        {1, "img.bin", "$10", "save p:$0..$10 \"img.bin\""},
        {5, "dir.x/img", "", "save p:$0.. \"dir.x/img.lod\""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        dlg_checked_lines.clear();
        ASSERT_EQ(dlg_open_save_mem(c.kind), 1);
        // While it is open the other save entry leaves it as it is.
        EXPECT_EQ(dlg_open_save_mem(c.kind == 1 ? 5 : 1), 0);
        kit::Form *f = dlg_form("Save_Mem");
        type(f, "Start_Address", "$0");
        type(f, "End_Address", c.end);
        // With no file name, Ok checks nothing and the dialog stays.
        click(f, "Ok");
        EXPECT_TRUE(dlg_form("Save_Mem"));  // no file name: nothing, and it stays
        EXPECT_TRUE(dlg_checked_lines.empty());
        type(f, "File_Name", c.name);
        click(f, "Ok");
        ASSERT_FALSE(dlg_checked_lines.empty());
        EXPECT_EQ(dlg_checked_lines.back().text, c.line);
        // Closed only if still open; the gui_pump lets the form go before the next kind opens it.
        if (dlg_form("Save_Mem")) click(dlg_form("Save_Mem"), "Cancel");
        gui_pump();
    }
}

TEST_F(GuiDialogs, StreamAndLogDialogsFillFromTheDevice)
{
    // Outputs #1 and #3 and input #2, so the output preset is 2 and the input preset is 1.
    // Input_Close lists only #2.
    for (const char *l : {"output #1 p:$20 term", "output #3 p:$21 term", "input #2 p:$30 \"in.io\""}) ASSERT_TRUE(run(l));
    dlg_open("Output_Open_KMR");
    kit::Form *out = dlg_form("Output_Open_KMR");
    EXPECT_EQ(dlg_value(out, "Number"), 2);
    type(out, "Addr/Address", "p:$22");
    click(out, "To/Term");
    EXPECT_FALSE(enabled(out, "File_Name"));
    click(out, "Apply");
    // After #2 is opened by Apply, the next free output number is 4.
    EXPECT_EQ(dlg_value(out, "Number"), 4);
    click(out, "To/File");
    EXPECT_TRUE(enabled(out, "File_Name"));
    dlg_open("Input_Open_KMR");
    EXPECT_EQ(dlg_value(dlg_form("Input_Open_KMR"), "Number"), 1);
    dlg_open("Input_Close");
    EXPECT_EQ(list_rows(dlg_form("Input_Close"), "Number"), rows{"#`2"});
    dlg_open("Output_Close");
    kit::Form *close = dlg_form("Output_Close");
    // The stream #2 just opened from the dialog is listed with #1 and #3. Closing #1 and #2 leaves
    // #3 at once.
    EXPECT_EQ(list_rows(close, "Number"), (rows{"#`1", "#`2", "#`3"}));
    pick(close, "Number", {"#`1", "#`2"});
    click(close, "Apply");
    EXPECT_EQ(list_rows(close, "Number"), rows{"#`3"});

    dlg_open("Log_Close");
    kit::Form *logs = dlg_form("Log_Close");
    // With no log open, every log type is greyed.
    for (const char *b : {"File_Type/Commands", "File_Type/Session", "File_Type/Profile", "File_Type/Source"})
        EXPECT_FALSE(enabled(logs, b)) << b;
    click(logs, "Cancel");
    gui_pump();
    ASSERT_TRUE(run("log c \"c.log\""));
    ASSERT_TRUE(run("log s \"s.log\""));
    dlg_open("Log_Close");
    logs = dlg_form("Log_Close");
    EXPECT_TRUE(enabled(logs, "File_Type/Commands") && enabled(logs, "File_Type/Session"));
    EXPECT_FALSE(enabled(logs, "File_Type/Profile"));
    // Closing the session log greys its choice at once and leaves the still-open command log
    // choosable; command_log stays set.
    click(logs, "File_Type/Session");
    click(logs, "Apply");
    EXPECT_FALSE(enabled(logs, "File_Type/Session"));
    EXPECT_TRUE(enabled(logs, "File_Type/Commands"));
    EXPECT_NE(command_log, nullptr);

    // Without redirections none of the three streams can be ended.
    dlg_open("Redir_Off");
    for (const char *b : {"Streams/Std_In", "Streams/Std_Out", "Streams/Std_Err"})
        EXPECT_FALSE(enabled(dlg_form("Redir_Off"), b)) << b;
}

// ---------- the machinery ----------
TEST_F(GuiDialogs, ASecondOpenLeavesTheOpenDialogAsItIs)
{
    // A second open of an open dialog returns 0 and neither recreates nor refills it: the picked
    // Dv5 stays selected. An unknown name also returns 0.
    ASSERT_EQ(dlg_open("Set_Device"), 1);
    kit::Form *f = dlg_form("Set_Device");
    pick(f, "Dev_List", {"Dv5"});
    EXPECT_EQ(dlg_open("Set_Device"), 0);
    EXPECT_EQ(dlg_form("Set_Device"), f);
    EXPECT_EQ(dlg_row(f, "Dev_List"), "Dv5");  // not refilled
    EXPECT_EQ(dlg_open("No_Such_Dialog"), 0);
}

// Cancel takes the model away at once and clears the dialog's slot. The form object itself
// survives until the event loop runs. After that the name can be opened again with a result of 1.
TEST_F(GuiDialogs, ClosingDropsTheModelAtOnceAndTheDialogAfterTheEvent)
{
    dlg_open("Clear_Break");
    QPointer<kit::Form> f = dlg_form("Clear_Break");
    auto *view = qobject_cast<QListView *>(f->item("Number"));
    QPointer<QAbstractItemModel> model = view->model();
    ASSERT_TRUE(model);
    click(f, "Cancel");
    EXPECT_FALSE(model);
    EXPECT_TRUE(f);
    EXPECT_EQ(dlg_form("Clear_Break"), nullptr);
    gui_pump();
    EXPECT_FALSE(f);
    EXPECT_EQ(dlg_open("Clear_Break"), 1);
}

// While the Ok's check is still running, its refusal notice tries to close the window. That close
// must be refused, and the dialog must survive and stay registered. A close once the command has
// returned succeeds.
TEST_F(GuiDialogs, AClosingAttemptDuringItsOwnCommandIsRefused)
{
    dlg_open("Go_KMR");
    QPointer<kit::Form> f = dlg_form("Go_KMR");
    click(f, "From/Go_From/Location");
    type(f, "From/Address", "nolabel");
    // The refusal's notice runs while the confirm is still busy: a close
    // from there must not take the dialog away under it.
    int tried = 0;
    kit::test::setNoticeResponder([&](const kit::NoticeSpec &) {
        tried++;
        f->window()->close();
        return std::string("Ok");
    });
    click(f, "Ok");
    gui_pump();
    EXPECT_EQ(tried, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(dlg_form("Go_KMR"), f.data());
    f->window()->close();
    gui_pump();
    EXPECT_FALSE(f);
}

// The notice of a refusal answers the button just pressed: Return or Escape
// closes it, so that a dialog opened and filled from the keyboard is mended
// without the mouse.  Every other error notice comes while the user may be
// typing elsewhere and still takes no key.
TEST_F(GuiDialogs, TheNoticeAnsweringADialogsButtonClosesWithKeysOthersDoNot)
{
    // Records each notice with whether Return or Escape closes it, and answers Ok so nothing
    // waits.
    std::vector<std::pair<std::string, bool>> shown;  // text, closed by keys
    kit::test::setNoticeResponder([&](const kit::NoticeSpec &s) {
        shown.push_back({s.text, s.keysClose});
        return std::string("Ok");
    });
    struct {
        const char *dialog, *set_item, *text, *notice;
    } cases[] = {
        {"Evaluate", "Expression", "{gi", "Incomplete C expression"},
        {"Evaluate", "Expression", "1+", "Invalid expression"},
        {"Go_KMR", "From/Address", "nolabel", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.text);
        shown.clear();
        ASSERT_EQ(dlg_open(c.dialog), 1);
        QPointer<kit::Form> f = dlg_form(c.dialog);
        ASSERT_TRUE(f);
        // Go opens on Location already, but the radio is clicked again so the address is surely
        // editable.
        if (std::string(c.dialog) == "Go_KMR") click(f, "From/Go_From/Location");
        type(f, c.set_item, c.text);
        click(f, "Ok");
        gui_pump();
        ASSERT_EQ(shown.size(), 1u);
        if (c.notice) {
            EXPECT_EQ(shown[0].first, c.notice);
        }
        EXPECT_TRUE(shown[0].second) << shown[0].first;
        ASSERT_TRUE(f);  // refused: still open
        f->window()->close();
        gui_pump();
        // An error that answers no button.
        shown.clear();
        // The same session, but an error raised outside any button: its notice must not close by
        // keys.
        fe_report_error("Device is not in debug mode");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].second);
    }
}

TEST_F(GuiDialogs, FieldsTakeNoMoreThanTheirCapacityAndLongLinesAreRefused)
{
    dlg_open("Change_Reg");
    kit::Form *reg = dlg_form("Change_Reg");
    // Sixty characters typed into a field of capacity 48 leave 48.
    type(reg, "Value_Text", std::string(60, '1'));
    EXPECT_EQ(dlg_text(reg, "Value_Text").size(), 48u);

    // Three 254-character fields cannot make a line the engine reads whole.
    dlg_open("Change_Mem");
    kit::Form *mem = dlg_form("Change_Mem");
    // setText bypasses the key path, so each field holds all 254 characters. The joined line is
    // refused before the check, so nothing is checked, and the dialog stays with the message
    // shown.
    for (const char *item : {"Start_Address", "End_Address", "Value"})
        kit::setText(mem->item(item), std::string(254, '1'));
    click(mem, "Ok");
    EXPECT_TRUE(dlg_checked_lines.empty());
    EXPECT_EQ(kit::text(mem->item("Message")), "Command line too long");
    EXPECT_EQ(dlg_form("Change_Mem"), mem);
}

// ---------- the menu and palette dispatcher ----------
#include "gui/gui_menu.h"
#include "gui/gui_menu_dispatch.h"
#include "gui/gui_windows.h"
#include "engine/session/scr_screen.h"

namespace {

struct selector_case {
    // The menu or palette selector number passed to gui_menu_run.
    int selector;
    const char *dialog;  // the dialog it opens, or null
    // The chooser kind it opens. Unused where a dialog opens instead, and -1 in those rows.
    int chooser_kind;    // -1: no chooser
    kit::ChooseMode mode;
    const char *title;
    const char *filter;  // the kind's own filter besides "Default" ("" none)
};

}  // namespace

TEST_F(GuiDialogs, EverySelectorOpensItsDialogOrChooser)
{
    using M = kit::ChooseMode;
    // Each selector opens either its dialog with no chooser or exactly one chooser. A chooser has
    // the mode and title given, starts in device 0's work directory, and offers "Default" first.
    // Where the kind has its own filter, that filter comes second and is preselected.
    const selector_case cases[] = {
        {0, nullptr, 9, M::Directory, "Select Directory", "Dir"},
        {1, nullptr, 9, M::Directory, "Select Directory", "Dir"},
        {3, "Load_COFF", -1, M::Open, "", ""},
        {4, nullptr, 5, M::Open, "Load Memory OMF", "OMF"},
        {5, nullptr, 0, M::Open, "Load State", "KMRState"},
        {6, "Save_Mem", -1, M::Open, "", ""},
        {7, "Save_Mem", -1, M::Open, "", ""},
        {8, nullptr, 0, M::Save, "Save State", "KMRState"},
        {9, "Input_Open_KMR", -1, M::Open, "", ""},
        {10, "Input_Close", -1, M::Open, "", ""},
        {11, "Output_Open_KMR", -1, M::Open, "", ""},
        {12, "Output_Close", -1, M::Open, "", ""},
        {15, "Redir_Stream", -1, M::Open, "", ""},
        {16, "Redir_Off", -1, M::Open, "", ""},
        {17, nullptr, 4, M::Save, "Open Log File", "Macro"},
        {18, nullptr, 3, M::Save, "Open Log File", "Log"},
        {20, "Log_Close", -1, M::Open, "", ""},
        {21, nullptr, 4, M::Open, "Execute Macro File", "Macro"},
        {26, "Disp_Mem", -1, M::Open, "", ""},
        {27, "Disp_Reg", -1, M::Open, "", ""},
        {32, "Disassemble", -1, M::Open, "", ""},
        {33, "List_File", -1, M::Open, "", ""},
        {34, "Evaluate", -1, M::Open, "", ""},
        {35, "Where", -1, M::Open, "", ""},
        {46, "Add_Watch", -1, M::Open, "", ""},
        {47, "Watch_Off", -1, M::Open, "", ""},
        {48, "Type", -1, M::Open, "", ""},
        {54, "Change_Reg", -1, M::Open, "", ""},
        {55, "Change_Mem", -1, M::Open, "", ""},
        {56, "Copy_Mem", -1, M::Open, "", ""},
        {57, "Set_Def_Radix", -1, M::Open, "", ""},
        {58, "Set_Radix", -1, M::Open, "", ""},
        {59, "Set_Device", -1, M::Open, "", ""},
        {60, "Device_JTAG", -1, M::Open, "", ""},
        {62, "Up", -1, M::Open, "", ""},
        {63, "Down", -1, M::Open, "", ""},
        {64, "Go_KMR", -1, M::Open, "", ""},
        {65, "Step_KMR", -1, M::Open, "", ""},
        {66, "Trace_KMR", -1, M::Open, "", ""},
        {67, "Next_KMR", -1, M::Open, "", ""},
        {68, "Finish_KMR", -1, M::Open, "", ""},
        {69, "Until_KMR", -1, M::Open, "", ""},
        {70, "Set_SW_Break", -1, M::Open, "", ""},
        {71, "Set_HW_Break_784", -1, M::Open, "", ""},
        {72, "Clear_Break", -1, M::Open, "", ""},
        {73, "Enable_Break", -1, M::Open, "", ""},
        {74, "Disable_Break", -1, M::Open, "", ""},
        {75, "Wait", -1, M::Open, "", ""},
        {82, nullptr, 5, M::Open, "Load Memory OMF", "OMF"},
        {90, "Register_Win", -1, M::Open, "", ""},
        {91, "Memory_Win", -1, M::Open, "", ""},
        {94, nullptr, 7, M::Open, "Open List File", ""},
        {95, "Watch_Win", -1, M::Open, "", ""},
        {109, "Set_Device", -1, M::Open, "", ""},
    };
    std::vector<kit::ChooserSpec> asked;
    // Every chooser asked is recorded and answered with an empty path, so no selector goes on to
    // run a command.
    kit::test::setChooserResponder([&](const kit::ChooserSpec &s) {
        asked.push_back(s);
        return std::string();
    });
    for (const selector_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.selector) + " " + gui_menu_selector_name(c.selector));
        asked.clear();
        // Each selector is judged on a clean slate: a dialog opened by the row before would make
        // dlg_open return 0.
        dlg_reset();
        gui_menu_run(c.selector);
        if (c.dialog) {
            EXPECT_NE(dlg_form(c.dialog), nullptr);
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].mode, c.mode);
        EXPECT_EQ(asked[0].title, c.title);
        EXPECT_EQ(asked[0].startDir, device_table[0]->work_dir);
        ASSERT_FALSE(asked[0].filters.empty());
        EXPECT_EQ(asked[0].filters[0].first, "Default");
        if (*c.filter) {
            ASSERT_EQ(asked[0].filters.size(), 2u);
            EXPECT_EQ(asked[0].filters[1].first, c.filter);
            EXPECT_EQ(asked[0].selectedFilter, 1);
        } else {
            EXPECT_EQ(asked[0].filters.size(), 1u);
        }
    }
    kit::test::setChooserResponder(nullptr);
    // Numbers outside the table are rejected with 0, on either side.
    EXPECT_EQ(gui_menu_dispatch(112), 0);
    EXPECT_EQ(gui_menu_dispatch(-1), 0);
}

TEST_F(GuiDialogs, ChosenPathsComposeQuotedLinesAndRefusedOnesKeepTheChooserOpen)
{
    // A command file and a directory whose names hold a blank, so each line composed from them
    // must quote the path.
    write_file("my start.cmd", "radix h\n");
    ASSERT_EQ(system(("mkdir -p '" + dir_ + "/a dir'").c_str()), 0);
    std::vector<std::string> answers;
    size_t next = 0;
    int asked = 0;
    // Answers the chooser from the case's list in turn. Past the end it answers empty, which ends
    // the choosing.
    kit::test::setChooserResponder([&](const kit::ChooserSpec &) {
        asked++;
        return next < answers.size() ? answers[next++] : std::string();
    });
    // How often the chooser was answered, the line that ran, the refusal shown.
    struct run_case {
        int selector;
        std::vector<std::string> answers;
        int asked;
        std::string line, notice;
    } runs[] = {
        {21, {dir_ + "/a dir", ""}, 2, "", "Not a file: " + dir_ + "/a dir"},
        {21, {dir_ + "/a dir", dir_ + "/my start.cmd"}, 2, "\"" + dir_ + "/my start.cmd\"",
         "Not a file: " + dir_ + "/a dir"},
        {0, {dir_ + "/my start.cmd", ""}, 2, "", "Not a directory: " + dir_ + "/my start.cmd"},
        {1, {dir_ + "/a dir"}, 1, "path + \"" + dir_ + "/a dir\"", ""},
        {18, {dir_ + "/x\"y.log", ""}, 2, "", "A file name in double quotes cannot hold a double quote"},
        {18, {std::string(300, 'a'), ""}, 2, "", "File name too long"},
        {18, {dir_ + "/s.log"}, 1, "log s \"" + dir_ + "/s.log\"", ""},
    };
    for (auto &r : runs) {
        SCOPED_TRACE(std::to_string(r.selector) + " " + r.answers[0]);
        answers = r.answers;
        next = 0;
        asked = 0;
        notices.clear();
        // The newest history entry is emptied so that an empty entry afterwards shows that nothing
        // ran.
        command_history[0][0] = 0;
        gui_menu_run(r.selector);
        gui_pump();
        EXPECT_EQ(asked, r.asked);
        // The line ran (a command file's own lines follow it in the history).
        bool found = false;
        // The whole history is searched, since a command file's own lines run after the line that
        // started it.
        for (auto &h : command_history) found = found || r.line == h;
        if (r.line.empty()) {
            EXPECT_STREQ(command_history[0], "");
        } else {
            EXPECT_TRUE(found) << r.line;
        }
        if (r.notice.empty()) EXPECT_TRUE(notices.empty()) << (notices.empty() ? "" : notices[0]);
        else EXPECT_EQ(notices.size() ? notices[0] : "", r.notice);
    }
    kit::test::setChooserResponder(nullptr);
}

TEST_F(GuiDialogs, SpecialActionsStopResetRepeatHelpAndTheMissingVexlinkDialogs)
{
    // Stop with nothing running still sets the stop request.
    user_break_request = 0;
    gui_menu_run(76);
    EXPECT_EQ(user_break_request.load(), 1);
    // With the current device running it also stops it.
    ASSERT_TRUE(run("go"));
    // With go running, this selector sends "force b" as the newest line, sets the request, and the
    // device stops.
    gui_menu_run(105);
    EXPECT_STREQ(command_history[0], "force b");
    EXPECT_EQ(user_break_request.load(), 1);
    EXPECT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));

    // Palette Reset: the system reset, then the stop request.
    user_break_request = 0;
    gui_menu_run(111);
    EXPECT_STREQ(command_history[0], "force s");
    EXPECT_EQ(user_break_request.load(), 1);

    // Repeat: nothing with an empty history; else the newest line again.
    for (auto &h : command_history) h[0] = 0;
    gui_menu_run(110);
    EXPECT_STREQ(command_history[0], "");
    ASSERT_TRUE(run("radix h"));
    // The radix is set to another value, so that the repeated "radix h" is seen to run again: the
    // device's radix goes back to 3.
    device_states[0]->radix = 1;
    gui_menu_run(110);
    EXPECT_EQ(device_states[0]->radix, 3);

    // Each of these selectors shows the same one notice and opens nothing.
    for (int vl : {80, 81, 83, 84, 85, 86, 87}) {
        notices.clear();
        gui_menu_run(vl);
        EXPECT_EQ(notices, rows{"Dialog not implemented in alpha version"}) << vl;
    }

    ASSERT_TRUE(run("more off"));
    notices.clear();
    // Help runs "help" after "wsession". It opens the session window and reports, in a notice,
    // that the help file is not found.
    gui_menu_run(103);
    ASSERT_EQ(notices.size(), 1u) << notices[1];
    EXPECT_EQ(notices[0].rfind("Help file not found: ", 0), 0u) << notices[0];
    EXPECT_STREQ(command_history[0], "help");
    EXPECT_STREQ(command_history[1], "wsession");
    EXPECT_TRUE(window_find(WIN_SESSION, -2, -1));
}

// File > Path Clear from the keyboard (Alt+F, P) throws the search path
// away only when the question it asks is answered yes.
TEST_F(GuiDialogs, PathClearAsksBeforeTheSearchPathGoes)
{
    // A loaded program and the test directory on the search path, so that clearing it has
    // something to remove.
    start_program();
    ASSERT_TRUE(run("path + " + dir_));
    const std::string kept = source_path_list;
    ASSERT_FALSE(kept.empty());
    const struct {
        const char *answer;
        bool cleared;
    } cases[] = {{"No", false}, {"Ok", true}};
    // "No" must keep the path and run no "path -". "Ok" must clear it and leave "path -" as the
    // newest line.
    for (auto &c : cases) {
        SCOPED_TRACE(c.answer);
        notices.clear();
        notice_answer = c.answer;
        gui_click_command_line();
        // Alt+F opens the File menu as a popup; the key 'p' then picks Path Clear from it.
        gui_key(Qt::Key_F, Qt::AltModifier);
        gui_pump();
        QWidget *menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr) << "the File menu did not open";
        QTest::keyClick(menu, 'p');
        gui_pump();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].rfind("Clear the search path?", 0), 0u) << notices[0];
        EXPECT_EQ(source_path_list.empty(), c.cleared) << source_path_list;
        EXPECT_EQ(std::string(command_history[0]) == "path -", c.cleared) << command_history[0];
    }
    // Restored so later tests see notices answered Ok.
    notice_answer = "Ok";
}

// ---------- on the screen ----------
// Each dialog opens at its own size centred on the laptop screen, wholly on
// it with its title bar, its OK and Cancel within reach.
TEST_F(GuiDialogs, EveryDialogOpensCentredWhollyOnALaptopScreen)
{
    // A breakpoint and an input stream, so that dialogs needing them (Clear_Break, Input_Close and
    // others) open filled.
    ASSERT_TRUE(run("break al p:$40"));
    ASSERT_TRUE(run("input #1 p:$20 \"in.io\""));
    std::vector<std::string> names = dlg_resources();
    EXPECT_EQ(names.size(), 42u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        // Save_Mem has its own opener and kind, so it is opened through dlg_open_save_mem.
        ASSERT_EQ(name == "Save_Mem" ? dlg_open_save_mem(1) : dlg_open(name.c_str()), 1);
        kit::Form *f = dlg_form(name.c_str());
        gui_pump(2);
        QWidget *w = f->widget();
        EXPECT_TRUE(gui_on_screen(w));
        QRect area = w->screen()->availableGeometry(), frame = w->frameGeometry();
        // The frame's centre must be within 2 pixels of the screen's available area horizontally.
        // Vertically it may sit off by up to GUI_TITLE_ROOM, the room allowed for the title bar.
        EXPECT_NEAR(frame.center().x(), area.center().x(), 2);
        EXPECT_NEAR(frame.center().y(), area.center().y(), GUI_TITLE_ROOM);
        for (const char *b : {"Ok", "Cancel"}) {
            QWidget *button = f->item(b);
            ASSERT_NE(button, nullptr) << b;
            // Each button's rectangle in the dialog's own coordinates must lie wholly inside the
            // dialog, so neither is clipped off.
            QRect at(button->mapTo(w, QPoint(0, 0)), button->size());
            EXPECT_TRUE(w->rect().contains(at)) << b;
        }
        click(f, "Cancel");
        gui_pump(2);
    }
}

// A window manager cuts a title wider than its window ("Open Regist...ow",
// "Open Output...am — kmrgui"): every dialog opens wide enough for its whole
// title as the title bar shows it, followed by the program's name, in a bold
// face and the room of a title bar's icon and buttons beside it.
TEST_F(GuiDialogs, EveryDialogShowsItsWholeTitle)
{
    QString program = QGuiApplication::applicationDisplayName();
    // The program name is fixed for the measurement and restored at the end, so the widths do not
    // depend on the test binary's name.
    QGuiApplication::setApplicationDisplayName("kmrgui");
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const std::string &name : dlg_resources()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(name == "Save_Mem" ? dlg_open_save_mem(1) : dlg_open(name.c_str()), 1);
        kit::Form *f = dlg_form(name.c_str());
        gui_pump(2);
        QWidget *w = f->widget();
        // The title as the bar shows it: the dialog's title, an em dash, and the program name.
        QString shown = w->windowTitle() + QString::fromUtf8(" \u2014 kmrgui");
        // The dialog must be at least as wide as the title text in bold plus TITLE_BAR_ROOM for
        // the bar's icon and buttons.
        EXPECT_GE(w->width(), QFontMetrics(bold).horizontalAdvance(shown) + kit::TITLE_BAR_ROOM)
            << shown.toStdString() << " in " << w->width();
        click(f, "Cancel");
        gui_pump(2);
    }
    QGuiApplication::setApplicationDisplayName(program);
}

// ---------- screenshots ----------
TEST_F(GuiDialogs, ScreenshotsOfEveryDialog)
{
    ASSERT_TRUE(run("break al p:$40"));
    ASSERT_TRUE(run("input #1 p:$20 \"in.io\""));
    for (const std::string &name : dlg_resources()) {
        ASSERT_EQ(name == "Save_Mem" ? dlg_open_save_mem(1) : dlg_open(name.c_str()), 1) << name;
        kit::Form *f = dlg_form(name.c_str());
        // The state-dependent looks: end of file set, one condition only,
        // output to the terminal.
        if (name == "Set_SW_Break") click(f, "Eof");
        if (name == "Set_HW_Break_784") click(f, "Option/Only");
        if (name == "Output_Open_KMR") click(f, "To/Term");
        // Sized to its contents so the image shows the dialog as it lays itself out in that state.
        f->widget()->adjustSize();
        EXPECT_TRUE(kit::test::grab(f->widget(), gui_shot_path("dialog_" + name))) << name;
        click(f, "Cancel");
        gui_pump(2);
    }
}
