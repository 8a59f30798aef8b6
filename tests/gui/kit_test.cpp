// The kit layer on its own: timed events, deferral, the store, forms and
// scoped item lookup, the in-cell editing list, scroll bars, styled lines.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <functional>
#include <future>

#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_paint.h"
#include "gui/kit/kit_store.h"
#include "gui_fixture.h"

namespace {

TEST(KitTimer, NowRunsAfterQueuedEventsAndRepostKeepsTheObject)
{
    std::vector<std::string> order;
    int calls = 0;
    kit::Timer t([&](kit::Timer &self) {
        order.push_back("timer" + std::to_string(self.data));
        if (++calls < 3) self.post(0);
    }, 7);
    kit::later([&] { order.push_back("queued"); });
    t.post(0);
    gui_pump(10);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "queued");
    EXPECT_EQ(order[1], "timer7");
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(t.pending());
}

// A window posts its fitting at every resize of a drag: the posts made
// before it runs are one run, after all those resizes, at the last size.
TEST(KitTimer, PostsBeforeItRunsAreOneRunAfterThem)
{
    QWidget w;
    w.resize(100, 100);
    w.show();
    std::vector<int> widths;
    kit::Timer t([&](kit::Timer &) { widths.push_back(w.width()); });
    struct on_resize : QObject {
        kit::Timer *t = nullptr;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize) t->post(0);
            return false;
        }
    } filter;
    filter.t = &t;
    w.installEventFilter(&filter);
    for (int width : {120, 140, 160}) {
        w.resize(width, 100);
        kit::later([] {});  // other events queued between the resizes
    }
    gui_pump(10);
    EXPECT_EQ(widths, std::vector<int>{160});
    w.resize(180, 100);
    gui_pump(10);
    EXPECT_EQ(widths, (std::vector<int>{160, 180}));
}

TEST(KitTimer, HandlerCanTurnTheEventIntoAnotherKind)
{
    std::string seen;
    kit::Timer t([&](kit::Timer &self) {
        seen += "a";
        self.setHandler([&](kit::Timer &) { seen += "b"; });
        self.post(0);
    });
    t.post(0);
    gui_pump(10);
    EXPECT_EQ(seen, "ab");
}

TEST(KitTimer, DelaysFollowTheTimeScaleAndCancelStopsThem)
{
    kit::App::setTimeScale(0.001);
    int fired = 0;
    kit::Timer t([&](kit::Timer &) { fired++; });
    t.post(5.0);  // 5 ms scaled
    EXPECT_TRUE(gui_pump_until([&] { return fired == 1; }, 2000));
    t.post(5.0);
    t.cancel();
    gui_pump(10);
    EXPECT_EQ(fired, 1);
}

TEST(KitLater, DroppedWhenItsObjectIsGone)
{
    int ran = 0;
    auto *alive = new QObject;
    kit::later([&] { ran++; }, alive);
    delete alive;
    gui_pump();
    EXPECT_EQ(ran, 0);
}

TEST(KitGuarded, AbsorbsExceptions)
{
    EXPECT_FALSE(kit::guarded("t", [] { throw std::bad_alloc(); }));
    EXPECT_TRUE(kit::guarded("t", [] {}));
}

class KitStore : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kmrkit_storeXXXXXX";
        dir = mkdtemp(tmpl);
        setenv("KMR_STORE", (dir + "/sub/store.json").c_str(), 1);
        kit::Store::reopen();
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + dir + "'").c_str());
        kit::Store::reopen();
    }
    std::string dir;
};

TEST_F(KitStore, ValuesSurviveARestartAndAbsentKeysReadAsAbsent)
{
    kit::Store &s = kit::Store::app();
    EXPECT_FALSE(s.exists());
    long v = 5;
    EXPECT_FALSE(s.getInt("SavePos", &v));
    s.setInt("SavePos", 0);
    s.set("WinPos", kit::Store::fromRect(QRect(10, -20, 300, 200)));
    s.flush();
    kit::Store::reopen();
    kit::Store &again = kit::Store::app();
    EXPECT_TRUE(again.exists());
    ASSERT_TRUE(again.getInt("SavePos", &v));
    EXPECT_EQ(v, 0);
    QRect r;
    ASSERT_TRUE(kit::Store::toRect(again.get("WinPos"), &r));
    EXPECT_EQ(r, QRect(10, -20, 300, 200));
}

TEST_F(KitStore, RectanglesOutsideSixteenBitsOrMalformedAreRefused)
{
    QRect r;
    EXPECT_FALSE(kit::Store::toRect(QJsonArray{1, 2, 3}, &r));
    EXPECT_FALSE(kit::Store::toRect(QJsonArray{1, 2, 3, 40000}, &r));
    EXPECT_FALSE(kit::Store::toRect(QJsonArray{1, 2, "x", 4}, &r));
    EXPECT_FALSE(kit::Store::toRect(QJsonValue("1,2,3,4"), &r));
}

TEST_F(KitStore, AWriteFailureRaisesAndADamagedFileReadsEmpty)
{
    setenv("KMR_STORE", "/proc/kmr_no_such_dir/store.json", 1);
    kit::Store::reopen();
    kit::Store::app().setInt("SavePos", 1);
    EXPECT_THROW(kit::Store::app().flush(), kit::Error);

    std::string bad = dir + "/bad.json";
    FILE *f = fopen(bad.c_str(), "w");
    fputs("{ not json", f);
    fclose(f);
    setenv("KMR_STORE", bad.c_str(), 1);
    kit::Store::reopen();
    EXPECT_FALSE(kit::Store::app().has("SavePos"));
}

// A store named by a pipe or a folder is neither read (a pipe would wait
// for a writer for ever) nor written over: it is reported as not writable
// and stays what it was.
TEST_F(KitStore, ANonRegularFileIsNeitherReadNorReplaced)
{
    std::string pipe = dir + "/pipe", folder = dir + "/folder";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string &at : {pipe, folder}) {
        SCOPED_TRACE(at);
        struct stat before;
        ASSERT_EQ(lstat(at.c_str(), &before), 0);
        setenv("KMR_STORE", at.c_str(), 1);
        kit::Store::reopen();
        auto loaded = std::async(std::launch::async, [] { kit::Store::app(); });
        if (loaded.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "reading the store waits";
            // A writer that comes and goes lets the waiting read end.
            int fd = open(at.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        loaded.wait();
        kit::Store &s = kit::Store::app();
        EXPECT_FALSE(s.exists());
        std::string why;
        EXPECT_FALSE(s.writable(&why));
        EXPECT_FALSE(why.empty());
        s.setInt("SavePos", 1);
        EXPECT_THROW(s.flush(), kit::Error);
        struct stat after;
        ASSERT_EQ(lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// A form with a group and a child of the same name, and the same names in
// two groups, as the command dialogs have them.
kit::Form *scoped_form()
{
    auto *top = new QWidget;
    auto *lay = new QVBoxLayout(top);
    auto group = [&](const char *name, const char *object) {
        auto *g = new QGroupBox(top);
        g->setObjectName(object);
        g->setProperty("kitName", name);
        new QVBoxLayout(g);
        lay->addWidget(g);
        return g;
    };
    QGroupBox *addr = group("Addr", "Addr_group");
    auto *field = new QLineEdit(addr);
    field->setObjectName("Addr");
    addr->layout()->addWidget(field);
    for (const char *g : {"First_Condition", "Second_Condition"}) {
        QGroupBox *box = group(g, g);
        for (const char *r : {"Read", "Write", "Both"}) {
            auto *b = new QRadioButton(r, box);
            b->setObjectName(QString(g) + "_" + r);
            b->setProperty("kitName", r);
            box->layout()->addWidget(b);
        }
    }
    return kit::Form::adopt("Scoped", kit::Form::Role::Dialog, top);
}

TEST(KitForm, ScopedLookupTellsGroupsFromTheirSameNamedItems)
{
    kit::Form *f = scoped_form();
    EXPECT_TRUE(qobject_cast<QGroupBox *>(f->item("Addr")));
    EXPECT_TRUE(qobject_cast<QLineEdit *>(f->item("Addr/Addr")));
    QWidget *first = f->item("First_Condition/Write");
    QWidget *second = f->item("Second_Condition/Write");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(f->item("First_Condition/Nothing"), nullptr);
    EXPECT_EQ(f->item("Nothing/Write"), nullptr);

    kit::setRadioPosition(f->item("Second_Condition"), 2);
    EXPECT_EQ(kit::radioPosition(f->item("Second_Condition")), 2);
    EXPECT_EQ(kit::radioPosition(f->item("First_Condition")), -1);
    delete f;
}

TEST(KitForm, AnItemFoundOnceIsFoundAgainOnlyWhileItIsStillThere)
{
    kit::Form *f = scoped_form();
    auto *first = qobject_cast<QLineEdit *>(f->item("Addr/Addr"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f->item("Addr/Addr"), first);
    // Gone: never the dead pointer.
    QWidget *box = f->item("Addr");
    delete first;
    EXPECT_EQ(f->item("Addr/Addr"), nullptr);
    // A new item of that name is found.
    auto *second = new QLineEdit(box);
    second->setObjectName("Addr");
    EXPECT_EQ(f->item("Addr/Addr"), second);
    // Renamed: looked up again under its new name only.
    second->setProperty("kitName", "Other");
    EXPECT_EQ(f->item("Addr/Addr"), nullptr);
    EXPECT_EQ(f->item("Addr/Other"), second);
    // Moved out of the form: no longer its item.
    QWidget *write = f->item("Second_Condition/Write");
    ASSERT_NE(write, nullptr);
    write->setParent(nullptr);
    EXPECT_EQ(f->item("Second_Condition/Write"), nullptr);
    delete write;
    delete f;
}

TEST(KitForm, CapacityStopsTypingInsteadOfCuttingLater)
{
    kit::Form *f = scoped_form();
    QWidget *field = f->item("Addr/Addr");
    kit::setCapacity(field, 5);
    QTest::keyClicks(field, "123456789");
    EXPECT_EQ(kit::text(field), "1234");
    delete f;
}

TEST(KitForm, CloseBoxAsksTheHookAndDestroysOnlyAfterTheEvent)
{
    kit::Form *f = scoped_form();
    QPointer<kit::Form> p(f);
    bool allow = false;
    int asked = 0;
    f->onCloseRequest = [&] {
        asked++;
        return allow;
    };
    f->open();
    f->window()->close();
    gui_pump();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->closing());

    allow = true;
    f->window()->close();
    // Still there inside the same event turn, gone after it.
    EXPECT_TRUE(p);
    EXPECT_TRUE(p->closing());
    gui_pump();
    EXPECT_FALSE(p);
}

TEST(KitForm, WindowsAreListedInCreationOrderWithoutClosingOnes)
{
    kit::Form *a = scoped_form(), *b = scoped_form(), *c = scoped_form();
    b->destroyLater();
    auto all = kit::Form::all();
    std::vector<kit::Form *> seen;
    for (auto &f : all)
        if (f == a || f == b || f == c) seen.push_back(f);
    EXPECT_EQ(seen, (std::vector<kit::Form *>{a, c}));
    gui_pump();
    delete a;
    delete c;
}

// A window made to fill the screen, where the window system draws no frame
// round it (no window manager; here a frameless window): it takes the room
// left for a title bar too, no strip of the screen left empty above it.
// With a frame told, it keeps room for that frame.
TEST(KitForm, AFilledWindowWithoutAFrameTakesTheWholeScreen)
{
    for (bool frameless : {true, false}) {
        SCOPED_TRACE(frameless ? "no frame" : "a frame");
        auto *top = new QWidget;
        if (frameless) top->setWindowFlag(Qt::FramelessWindowHint);
        top->resize(300, 200);
        kit::Form *f = kit::Form::adopt("Filled", kit::Form::Role::Main, top);
        f->fillScreen();
        f->place(kit::Align::End, kit::Align::End);
        f->open();
        gui_pump();
        QRect area = top->screen()->availableGeometry();
        QRect outer = top->frameGeometry();
        if (frameless) {
            EXPECT_EQ(top->geometry(), area);
        } else {
            EXPECT_TRUE(area.contains(outer));
            EXPECT_GT(top->geometry().top(), area.top());
        }
        delete f;
    }
}

// Saving onto an existing file: the chooser hands the path on without a
// question of its own, since the command that gets it asks whether to
// append, overwrite or cancel.  The user here confirms the name once; a
// question from the chooser is answered "No" and counted.
TEST(KitChooser, SavingOnAnExistingFileAsksNothingOfItsOwn)
{
    char tmpl[] = "/tmp/kmrkit_chooseXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string file = dir + "/old.log";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    int questions = 0;
    bool confirmed = false;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                questions++;
                box->done(QMessageBox::No);
                return;
            }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *chooser = qobject_cast<QFileDialog *>(w);
            if (!chooser || !chooser->isVisible()) continue;
            if (confirmed) {
                chooser->reject();  // the name was not taken: give up
                return;
            }
            confirmed = true;
            chooser->selectFile(QString::fromStdString(file));
            // Queued: a question it asks runs its own loop, in which this
            // timer must fire again.
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            return;
        }
    });
    user.start();
    kit::ChooserSpec spec;
    spec.mode = kit::ChooseMode::Save;
    spec.title = "Open Log File";
    spec.startDir = dir;
    std::string got = kit::chooseFile(spec);
    user.stop();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(got, file);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A notice that only a click answers: the keys a user types on while it
// comes up (Return, Escape, a blank, letters) go nowhere, sent where Qt
// sends them; a click on its button answers it.  A notice that keys may
// answer is answered by Return.
TEST(KitNotice, KeysTypedIntoANoticeOnlyAClickAnswersNeverAnswerIt)
{
    struct {
        bool keys_close;
        const char *expect;
        int keys_left;  // keys still to send when the notice went away
    } cases[] = {{false, "Ok", 0}, {true, "Ok", 5}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.keys_close ? "keys close it" : "only a click");
        const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Enter, Qt::Key_P, Qt::Key_Return};
        int sent = 0, left = -1;
        QTimer user;
        user.setInterval(5);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QMessageBox *box = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) box = b;
            if (!box) return;
            if (sent < int(std::size(keys))) {
                QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : box;
                QString text = keys[sent] == Qt::Key_Space ? " " : keys[sent] == Qt::Key_P ? "p" : "";
                QTest::sendKeyEvent(QTest::Press, to, keys[sent], text, Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, to, keys[sent], text, Qt::NoModifier);
                sent++;
                left = int(std::size(keys)) - sent;
                return;
            }
            QAbstractButton *ok = box->buttons().value(0);
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        user.start();
        kit::NoticeSpec spec;
        spec.text = "Device is not in debug mode";
        spec.keysClose = c.keys_close;
        std::string answer = kit::notice(spec);
        user.stop();
        EXPECT_EQ(answer, c.expect);
        EXPECT_EQ(left, c.keys_left);
    }
}

// A notice with a title (the quit question carries the program family's)
// is as wide as the title bar needs for the whole title, the program's name
// after it and the bar's icon and buttons; a window manager would cut it.
TEST(KitNotice, ANoticeWithATitleShowsTheWholeTitle)
{
    QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("kmrgui");
    QFont bold = QApplication::font();
    bold.setBold(true);
    const char *titles[] = {"KMR78400", "A family title of some length"};
    for (const char *title : titles) {
        SCOPED_TRACE(title);
        int width = -1;
        QTimer::singleShot(50, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) {
                    width = b->width();
                    b->buttons().value(0)->click();
                }
        });
        kit::NoticeSpec spec;
        spec.text = "Are you sure you want to quit?";
        spec.title = title;
        spec.cancelLabel = "Cancel";
        kit::notice(spec);
        QString shown = QString::fromLatin1(title) + QString::fromUtf8(" \u2014 kmrgui");
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(shown) + kit::TITLE_BAR_ROOM);
    }
    QGuiApplication::setApplicationDisplayName(program);
}

// A kept notice that asks the user to read a window (the More notice and
// the session) comes up beside that window, not over it, wherever the
// window stands on the screen; with no room beside it, it is still on the
// screen.
TEST(KitNotice, AKeptNoticeComesUpBesideTheWindowItAsksToRead)
{
    QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    int w = room.width(), h = room.height();
    struct {
        const char *where;
        QRect page;  // in parts of the screen's room
        bool beside;
    } cases[] = {
        {"left half", QRect(0, 0, w / 2, h * 3 / 4), true},
        {"right half", QRect(w / 2, h / 8, w / 2, h * 3 / 4), true},
        {"top, full width", QRect(0, 0, w, h / 2), true},
        {"bottom, full width", QRect(0, h / 2, w, h / 2), true},
        {"the whole screen", QRect(0, 0, w, h), false},
    };
    kit::NoticeSpec spec;
    spec.text = "More: Press OK to continue";
    spec.cancelLabel = "Cancel";
    kit::KeptNotice notice(spec);
    for (auto &c : cases) {
        SCOPED_TRACE(c.where);
        QWidget page;
        page.setGeometry(c.page.translated(room.topLeft()).marginsRemoved(QMargins(4, 30, 4, 4)));
        page.show();
        gui_pump();
        notice.keepClearOf(&page);
        QRect box;
        QTimer::singleShot(50, [&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(t); b && b->isVisible()) {
                    box = b->frameGeometry();
                    b->buttons().value(0)->click();
                }
        });
        notice.run();
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(room.contains(box)) << box.x() << "," << box.y();
        if (c.beside) {
            EXPECT_FALSE(box.intersects(page.frameGeometry())) << box.x() << "," << box.y();
        }
    }
}

TEST(KitItems, ProgrammaticScrollSetsNeverRunTheHandler)
{
    QScrollBar bar(Qt::Vertical);
    int calls = 0, last = -1;
    kit::scrollOnUserMove(&bar, [&](int v) {
        calls++;
        last = v;
    });
    kit::scrollSet(&bar, 0, 100, 40);
    gui_pump();
    EXPECT_EQ(calls, 0);
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    gui_pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, 41);
}

TEST(KitItems, StyledLinesShowMarkupAsPlainText)
{
    QTextEdit line;
    kit::styledAdd(&line, "<b>x</b> & ", false);
    kit::styledAdd(&line, "<i>red</i>", true);
    EXPECT_EQ(kit::styledText(&line), "<b>x</b> & <i>red</i>");
    EXPECT_EQ(kit::styledRedText(&line), "<i>red</i>");
    kit::styledClear(&line);
    EXPECT_EQ(kit::styledText(&line), "");
}

TEST(KitItems, StyledSetReplacesTheLineAndSkipsOnlyTheSameRuns)
{
    using runs = std::vector<std::pair<std::string, bool>>;
    QTextEdit line;
    struct step {
        const char *what;  // "set", "add" (one black run "+"), "clear"
        runs set;
        std::string text, red;
    };
    const step steps[] = {
        {"set", {{"Syntax: ", false}, {"go", true}}, "Syntax: go", "go"},
        {"set", {{"Syntax: ", false}, {"go", true}}, "Syntax: go", "go"},
        // Same text, other colours: written again.
        {"set", {{"Syntax: go", false}}, "Syntax: go", ""},
        {"set", {{"Syntax: ", true}, {"go", false}}, "Syntax: go", "Syntax: "},
        // Written behind styledSet's back: the same runs are written again.
        {"add", {}, "Syntax: go+", "Syntax: "},
        {"set", {{"Syntax: ", true}, {"go", false}}, "Syntax: go", "Syntax: "},
        {"clear", {}, "", ""},
        {"set", {{"Syntax: ", true}, {"go", false}}, "Syntax: go", "Syntax: "},
        {"set", {}, "", ""},
        // Run boundaries count, not only the joined text.
        {"set", {{"ab", true}, {"c", true}}, "abc", "abc"},
        {"set", {{"a", true}, {"bc", true}}, "abc", "abc"},
    };
    int i = 0;
    for (const step &s : steps) {
        std::string what = s.what;
        if (what == "set") kit::styledSet(&line, s.set);
        else if (what == "add") kit::styledAdd(&line, "+", false);
        else kit::styledClear(&line);
        EXPECT_EQ(kit::styledText(&line), s.text) << "step " << i;
        EXPECT_EQ(kit::styledRedText(&line), s.red) << "step " << i;
        i++;
    }
    // Markup stays text.
    kit::styledSet(&line, {{"<b>x</b> & ", false}, {"<i>y</i>", true}});
    EXPECT_EQ(kit::styledText(&line), "<b>x</b> & <i>y</i>");
    EXPECT_EQ(kit::styledRedText(&line), "<i>y</i>");
}

// A window that records each frame it paints and the value it painted.
class FrameCounter : public QWidget {
  public:
    int value = 0, frames = 0, painted = -1;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        frames++;
        painted = value;
    }
};

struct paint_interval {
    double keep = kit::paintInterval();
    ~paint_interval() { kit::pacePaints(keep); }
};

TEST(KitPaint, FramesInsideTheIntervalAreCoalescedIntoOneWithTheNewestContent)
{
    paint_interval restore;
    struct row {
        double interval;
        bool coalesced;
    };
    // A long interval holds every frame after the first; none paints each.
    for (row r : {row{0.4, true}, row{0.0, false}}) {
        kit::pacePaints(r.interval);
        FrameCounter w;
        w.resize(50, 20);
        w.show();
        ASSERT_TRUE(gui_pump_until([&] { return w.frames > 0; }));
        // The first frame of the window may be the show; wait one interval
        // so the burst below starts with a frame due at once.
        QTest::qWait(int(r.interval * 1000) + 20);
        int before = w.frames;
        long held_before = kit::paintsHeld();
        for (int i = 1; i <= 20; i++) {
            w.value = i;
            w.update();
            QCoreApplication::processEvents();
        }
        if (r.coalesced) {
            EXPECT_EQ(w.frames, before + 1) << "only the first frame of the burst is painted at once";
            EXPECT_GT(kit::paintsHeld(), held_before);
            // Nothing lost: one more frame comes, with the newest value.
            ASSERT_TRUE(gui_pump_until([&] { return w.frames == before + 2; }, 3000));
            EXPECT_EQ(w.painted, 20);
            QTest::qWait(int(r.interval * 1000) + 50);
            EXPECT_EQ(w.frames, before + 2) << "no frame without a change";
        } else {
            EXPECT_EQ(w.frames, before + 20);
            EXPECT_EQ(w.painted, 20);
        }
    }
}

// A canvas asked again and again for a repaint paints once per pass with
// the newest content, and is never left waiting: after a repaint it was
// asked for was dropped (hidden, updates off), the next ask paints again.
TEST(KitPaint, ACanvasAskedManyTimesPaintsOnceAndNeverMissesTheNext)
{
    paint_interval restore;
    kit::pacePaints(0);
    QWidget top;
    top.resize(60, 30);
    auto *c = new kit::Canvas(&top);
    c->resize(60, 30);
    int frames = 0, value = 0, painted = -1;
    c->onPaint = [&](QPainter &) {
        frames++;
        painted = value;
    };
    top.show();
    ASSERT_TRUE(gui_pump_until([&] { return frames > 0; }));
    struct turn {
        const char *what;
        std::function<void()> between;  // done after the asks, before the pass
        int frames;                     // paints the turn makes, or -1: any
    };
    const turn turns[] = {
        {"shown", [] {}, 1},
        {"hidden, then shown", [&] { top.hide(); QCoreApplication::processEvents(); top.show(); }, -1},
        {"updates off, then on", [&] { c->setUpdatesEnabled(false); QCoreApplication::processEvents();
                                        c->setUpdatesEnabled(true); }, -1},
        {"shown again after all that", [] {}, 1},
    };
    for (const turn &t : turns) {
        int before = frames;
        for (int i = 0; i < 5; i++) {
            value++;
            c->invalidate();
        }
        t.between();
        ASSERT_TRUE(gui_pump_until([&] { return painted == value; }, 2000)) << t.what;
        gui_pump();
        if (t.frames >= 0) {
            EXPECT_EQ(frames - before, t.frames) << t.what;
        }
    }
    // Asked while hidden: nothing is painted until it shows, then the newest.
    top.hide();
    gui_pump();
    int before = frames;
    value++;
    c->invalidate();
    gui_pump();
    EXPECT_EQ(frames, before);
    top.show();
    ASSERT_TRUE(gui_pump_until([&] { return painted == value; }, 2000));
    value++;
    c->invalidate();
    ASSERT_TRUE(gui_pump_until([&] { return painted == value; }, 2000)) << "asked after it showed";
}

// Whatever family the desktop's fixed font resolves to, the session, source
// and list windows get one whose columns line up; a proportional start falls
// back to an installed mono family in the same size.
TEST(KitItems, AFixedFontLinesUpItsColumns)
{
    QFont sans(QStringLiteral("DejaVu Sans"), 11);
    if (QFontInfo(sans).family() != QLatin1String("DejaVu Sans")) GTEST_SKIP() << "no proportional font to start from";
    EXPECT_FALSE(kit::fixedByEye(sans));
    QFont fixed = kit::fixedFont(sans);
    EXPECT_TRUE(kit::fixedByEye(fixed)) << QFontInfo(fixed).family().toStdString();
    EXPECT_EQ(fixed.pointSize(), 11);
    QFont mono = kit::fixedFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    EXPECT_EQ(QFontInfo(mono).family(), QLatin1String("DejaVu Sans Mono")) << "a font that lines up is kept";
}

TEST(KitItems, FontsByTheirDescriptionString)
{
    QFont f = kit::fontFromSpec("family:fixedsys-size:6");
    EXPECT_TRUE(kit::fixedByEye(f)) << QFontInfo(f).family().toStdString();
    EXPECT_GE(f.pointSize(), 8);
    QFont g = kit::fontFromSpec("family:Sans-face:Bold-size:13");
    EXPECT_EQ(g.pointSize(), 13);
    QFont back = kit::fontFromSpec(kit::fontSpec(g));
    EXPECT_EQ(back.family(), g.family());
    EXPECT_EQ(back.pointSize(), 13);
    EXPECT_EQ(kit::colour("red"), QColor(255, 0, 0));
    EXPECT_EQ(kit::colour("magenta"), QColor(255, 0, 255));
    EXPECT_FALSE(kit::colour("puce").isValid());
}

// ---------- in-cell editing ----------
class KitCell : public ::testing::Test {
  protected:
    void SetUp() override
    {
        table = new kit::CellTable;
        table->setRowCount(30);
        table->setColumnCount(2);
        for (int r = 0; r < 30; r++)
            for (int c = 0; c < 2; c++) table->setCell(r, c, QString("r%1c%2").arg(r).arg(c));
        table->resize(300, 200);
        table->show();
        table->onCommit = [this](int r, int c, const QString &t) { commits.push_back({r, c, t.toStdString()}); };
    }
    void TearDown() override { delete table; }
    QPoint centre(int r, int c) { return table->visualRect(table->model()->index(r, c)).center(); }
    void click(QPoint press, QPoint release)
    {
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, press);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, release);
    }
    struct commit {
        int r, c;
        std::string text;
        bool operator==(const commit &o) const { return r == o.r && c == o.c && text == o.text; }
    };
    kit::CellTable *table;
    std::vector<commit> commits;
};

TEST_F(KitCell, AClickStartsAnEditOnlyWhenPressAndReleaseAreUnderFiveApart)
{
    struct {
        int dx, dy;
        bool edits;
    } cases[] = {{0, 0, true}, {4, 0, true}, {0, 4, true}, {4, 4, true}, {5, 0, false}, {0, 5, false}, {-5, 0, false}};
    for (auto &c : cases) {
        table->endEdit();
        QPoint p = centre(2, 0);
        click(p, p + QPoint(c.dx, c.dy));
        EXPECT_EQ(table->editing(), c.edits) << c.dx << "," << c.dy;
    }
}

TEST_F(KitCell, ReturnCommitsAndFocusLossDoesNot)
{
    click(centre(1, 1), centre(1, 1));
    ASSERT_TRUE(table->editing());
    QLineEdit *e = table->editor();
    EXPECT_EQ(e->text(), "r1c1");
    e->setText("typed");
    QLineEdit other;
    other.show();
    other.setFocus();
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(e, &out);
    gui_pump();
    EXPECT_TRUE(commits.empty());
    QTest::keyClick(e, Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0], (commit{1, 1, "typed"}));
    // The list never writes the text itself.
    EXPECT_EQ(table->cell(1, 1), "r1c1");
    QTest::keyClick(e, Qt::Key_Enter);
    EXPECT_EQ(commits.size(), 2u);
}

TEST_F(KitCell, DisablingMidEditLeavesTheCellAndHidesTheEditor)
{
    click(centre(3, 0), centre(3, 0));
    ASSERT_TRUE(table->editing());
    table->editor()->setText("changed");
    table->enableEditing(false);
    EXPECT_FALSE(table->editing());
    EXPECT_FALSE(table->editor()->isVisible());
    EXPECT_EQ(table->cell(3, 0), "r3c0");
    click(centre(4, 0), centre(4, 0));
    EXPECT_FALSE(table->editing());
}

TEST_F(KitCell, AClickOnAnotherCellAbandonsThenOffersThatCell)
{
    click(centre(1, 0), centre(1, 0));
    table->editor()->setText("lost");
    click(centre(5, 1), centre(5, 1));
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(table->cell(1, 0), "r1c0");
    ASSERT_TRUE(table->editing());
    EXPECT_EQ(table->editRow(), 5);
    EXPECT_EQ(table->editColumn(), 1);
    EXPECT_EQ(table->editor()->text(), "r5c1");
}

TEST_F(KitCell, TheEditorFollowsItsCellWhenTheListScrolls)
{
    click(centre(2, 0), centre(2, 0));
    ASSERT_TRUE(table->editing());
    table->verticalScrollBar()->setValue(3);
    gui_pump();
    QRect cell = table->visualRect(table->model()->index(2, 0));
    EXPECT_EQ(table->editor()->geometry(), cell);
}

// Paint events of one widget.
struct paint_counter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) paints++;
        return false;
    }
};

TEST_F(KitCell, CellWritesShowTogetherAtTheEndAndOnlyWhenACellChanged)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
    paint_counter counter;
    table->viewport()->installEventFilter(&counter);
    table->viewport()->update();
    // A frame comes a little after the request: wait for one, up to a limit.
    auto painted = [&counter](int ms) {
        gui_pump_until([&counter] { return counter.paints > 0; }, ms);
        return counter.paints > 0;
    };
    ASSERT_TRUE(painted(1000)) << "the list paints at all";
    QSignalSpy changes(table->model(), &QAbstractItemModel::dataChanged);
    struct {
        const char *what;
        std::function<void()> writes;
        bool repaints;
    } cases[] = {
        {"the same texts and colours", [this] {
             table->setCell(2, 1, "r2c1");
             table->setCellBrush(3, 0, QBrush());
         }, false},
        {"a new text", [this] { table->setCell(2, 1, "new"); }, true},
        {"a new colour", [this] { table->setCellBrush(3, 0, QBrush(kit::colour("red"))); }, true},
        {"nested writes", [this] {
             kit::CellWrites inner(table);
             table->setCell(4, 0, "inner");
         }, true},
    };
    for (auto &c : cases) {
        counter.paints = 0;
        {
            kit::CellWrites batch(table);
            c.writes();
            EXPECT_FALSE(painted(100)) << c.what << ": nothing shows before the end";
        }
        EXPECT_EQ(painted(c.repaints ? 1000 : 200), c.repaints) << c.what;
        EXPECT_EQ(changes.count(), 0) << c.what;
    }
    EXPECT_EQ(table->cell(2, 1), "new");
    EXPECT_EQ(table->cell(4, 0), "inner");
    EXPECT_EQ(table->item(3, 0)->foreground().color(), kit::colour("red"));
    // Outside them every write is heard of again at once.
    table->setCell(5, 0, "after");
    EXPECT_EQ(changes.count(), 1);
}

// What a batch writes is what every reader gets afterwards, and a write
// made later through the item's own setters wins over it, also when it puts
// back what the cell held before the batch.
TEST_F(KitCell, BatchWritesAreWhatReadersGetAndLaterItemWritesWin)
{
    const QBrush red(kit::colour("red")), plain;
    {
        kit::CellWrites batch(table);
        table->setCell(1, 0, "kept");
        table->setCellBrush(1, 0, red);
        table->setCell(1, 1, "r1c1");  // unchanged
    }
    QTableWidgetItem *it = table->item(1, 0);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->text(), "kept");
    EXPECT_EQ(table->cell(1, 0), "kept");
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), "kept");
    EXPECT_EQ(it->foreground().color(), kit::colour("red"));
    EXPECT_EQ(table->model()->index(1, 0).data(Qt::ForegroundRole).value<QBrush>(), red);
    std::unique_ptr<QTableWidgetItem> copy(it->clone());
    EXPECT_EQ(copy->text(), "kept");
    EXPECT_EQ(copy->foreground(), red);

    QSignalSpy changes(table->model(), &QAbstractItemModel::dataChanged);
    struct {
        const char *what;
        std::function<void()> write;
        QString text;
        QBrush brush;
    } cases[] = {
        {"the text it had before the batch", [it] { it->setText("r1c0"); }, "r1c0", red},
        {"the colour it had before the batch", [it, plain] { it->setForeground(plain); }, "r1c0", plain},
        {"a text through the list outside a batch", [this] { table->setCell(1, 0, "after"); }, "after", plain},
    };
    for (auto &c : cases) {
        const int before = int(changes.count());
        c.write();
        EXPECT_EQ(it->text(), c.text) << c.what;
        EXPECT_EQ(it->foreground(), c.brush) << c.what;
        EXPECT_GT(changes.count(), before) << c.what << ": the view hears of it";
    }
    // A batch after the item's own writes keeps comparing with what shows.
    changes.clear();
    {
        kit::CellWrites batch(table);
        table->setCell(1, 0, "after");
        table->setCellBrush(1, 0, plain);
    }
    EXPECT_EQ(it->text(), "after");
    EXPECT_EQ(changes.count(), 0);
}

}  // namespace
