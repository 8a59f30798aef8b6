// Windows and dialogs loaded by resource name from the Designer forms compiled
// into the program, items found by name (scoped: "Group/Item"), the window
// registry in creation order with per-window client data, placement, busy
// state, modal runs that report their ending button, and notices.
#pragma once
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <QMargins>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace kit {

enum class Align { Start, Centre, End };

class Form : public QObject {
    Q_OBJECT
  public:
    enum class Role { Desk, Main, Dialog };

    // Loads ":/ui/<name>.ui"; null when there is no such form.  Desk forms go
    // into the desk area once one is set (setDesk), else stand alone.
    static Form *load(const std::string &name, Role role, QWidget *owner = nullptr);
    // Wraps a widget built in code (tests and notices) as a form.
    static Form *adopt(const std::string &name, Role role, QWidget *w);
    // Every live form in creation order (a snapshot: closing one while
    // walking is safe).
    static std::vector<QPointer<Form>> all();
    // The first live form, in creation order, that `match` takes (null
    // when none): a lookup with no snapshot to build.  `match` must not
    // create or close forms.
    static Form *first(bool (*match)(Form *, const void *), const void *data);
    // The view area windows of the Desk role are added to.
    static void setDesk(QMdiArea *area);
    static QMdiArea *desk();

    ~Form() override;

    const std::string &name() const { return name_; }
    Role role() const { return role_; }
    QWidget *widget() const { return widget_; }
    // The framed window (the desk's sub-window for Desk forms).
    QWidget *window() const;

    // "Item" or "Group/Item": matched by the "kitName" property, then the
    // object name, breadth-first below the form (or below the group).
    QWidget *item(const std::string &path) const;
    template <class T> T *itemAs(const std::string &path) const { return qobject_cast<T *>(item(path)); }

    void *clientData = nullptr;

    void setTitle(const std::string &title);
    std::string title() const;
    QRect rect() const;
    void setRect(const QRect &r);
    void resizeClient(int width, int height);
    // A top-level window as large as the screen's available area leaves it
    // with its frame and title bar, whatever size the form was drawn at.
    void fillScreen();
    // setRect for a rectangle that may lie off every screen (kept from a
    // larger or a second monitor, or damaged): a top-level window is made
    // no larger than the available area of the screen the rectangle lies
    // on (else its own) and moved wholly onto it.  A rectangle the area
    // holds whole is taken as it is.
    void setRectOnScreen(const QRect &r);
    // Aligned in the desk area (desk windows) or on the screen's available
    // area, frame and title bar included, and wholly inside it: a window too
    // large for it is made smaller first (not below its minimum size).
    void place(Align horizontal, Align vertical);
    void centreOnScreen();
    void moveBy(int dx, int dy);
    void open();
    void raise();
    // Hides now; the Qt objects are deleted after the current event, never
    // inside the handler that asked.
    void destroyLater();
    bool closing() const { return closing_; }
    void setBusy(bool busy);
    bool busy() const { return busy_; }

    // Close box: return false to veto (the form stays open).
    std::function<bool()> onCloseRequest;
    std::function<void()> onResize;
    std::function<void()> onActivate;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    Form(const std::string &name, Role role, QWidget *w);
    QWidget *walk(const std::string &path) const;
    std::string name_;
    Role role_;
    QPointer<QWidget> widget_;
    QPointer<QMdiSubWindow> sub_;
    QObject *frame_ = nullptr;  // the watched window, compared by address only
    bool closing_ = false;
    bool busy_ = false;
    QPointer<QWidget> busy_focus_;  // had the keyboard when the form went busy
    // The alignment of the last place, kept for the second placing at open.
    std::optional<Align> h_, v_;
    // A window made to fill the screen keeps filling it once the window
    // system tells its real frame (none at all without a window manager):
    // the frame it was last fitted to, and whether it was fitted again.
    bool filled_ = false, refitted_ = false, refitting_ = false;
    std::optional<QMargins> fitted_frame_;
    void refill_screen();
    // Items found so far by path: windows look their items up on every
    // refresh, and the breadth-first walk costs more than the refresh.
    struct found_item {
        QPointer<QWidget> widget;
        QString name;  // the last part of its path
    };
    mutable std::unordered_map<std::string, found_item> found_;
};

// ---------- item values ----------
std::string text(QWidget *item);
void setText(QWidget *item, const std::string &text);
// Capacity in bytes as the system states it: at most capacity - 1 characters
// can be typed, so nothing is ever cut after the user typed it.
void setCapacity(QWidget *lineEdit, int capacity);
bool checked(QWidget *item);
void setChecked(QWidget *item, bool on);
// 0-based position of the checked radio button among the group's buttons in
// form order; -1 when none is checked.
int radioPosition(QWidget *group);
void setRadioPosition(QWidget *group, int position);

// Room a window manager's title bar takes beside the title (the icon and
// three buttons): a dialog opens at least this much wider than its title in
// a bold face, so that the title is never cut.
constexpr int TITLE_BAR_ROOM = 140;

// ---------- modal runs and notices ----------
// Runs a loaded dialog modally: the buttons named "Ok", "Apply", "No",
// "Cancel", "Close" end it with their name; the close box gives "Cancel".
std::string runModal(Form &dialog);

// A key pressed, as a keyboard sends it.
struct TypedKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

struct NoticeSpec {
    std::string text, title;
    std::string okLabel = "OK";
    std::string noLabel;      // empty: no such button
    std::string cancelLabel;  // empty: no such button
    // false: the notice takes no key itself (none of its buttons takes the
    // keyboard, Return and Escape do nothing to it): every key pressed
    // while it is up goes to `keysTo`, or is dropped without one.
    bool keysClose = true;
    // With keysClose false: gets each key press, in order; it answers the
    // notice by returning a button's name ("Ok", "No", "Cancel"), or
    // leaves it up with "".
    std::function<std::string(const TypedKey &)> keysTo;
    // A line under the text that says which keys answer it.
    std::string keysHint;
};
// A modal notice: "Ok", "No" or "Cancel".  Texts are shown as plain text.
std::string notice(const NoticeSpec &spec);

// Takes every key sent to `window` (a top-level window) away from it for as
// long as the window lives: each press goes to `to`, and a non-empty answer
// (a button's name) is handed to `answer`; releases and shortcuts go nowhere.
void takeKeys(QWidget *window, std::function<std::string(const TypedKey &)> to,
              std::function<void(const std::string &)> answer);

// A modeless notice with an answer callback (called once).
class Notice : public QObject {
    Q_OBJECT
  public:
    static Notice *show(const NoticeSpec &spec, std::function<void(const std::string &)> answered);
    void destroy();
    const NoticeSpec &spec() const { return spec_; }
    // Tests and the kit: answer as if the user pressed that button.
    void answer(const std::string &button);
    static std::vector<QPointer<Notice>> open();

  private:
    NoticeSpec spec_;
    std::function<void(const std::string &)> answered_;
    QPointer<QWidget> box_;
    bool done_ = false;
};

// A notice made once and run modally as often as it is needed, the same
// object (and box) every time until it is destroyed.
class KeptNotice : public QObject {
    Q_OBJECT
  public:
    explicit KeptNotice(const NoticeSpec &spec);
    ~KeptNotice() override;
    // Runs it modally: "Ok", "No" or "Cancel".
    std::string run();
    // Each run puts it beside this window, not over it, where the screen
    // has room (the window it asks the user to read); null: centred.
    void keepClearOf(QWidget *w) { clear_of_ = w; }
    const NoticeSpec &spec() const { return spec_; }
    // Times run so far (tests).
    int runs() const { return runs_; }

  private:
    NoticeSpec spec_;
    QPointer<QWidget> box_;
    QPointer<QWidget> ok_, no_;
    QPointer<QWidget> clear_of_;
    int runs_ = 0;
};

// ---------- choosers ----------
enum class ChooseMode { Open, Save, Directory };
struct ChooserSpec {
    ChooseMode mode = ChooseMode::Open;
    std::string title, startDir;
    std::vector<std::pair<std::string, std::string>> filters;  // name, pattern
    int selectedFilter = 0;
};
// Returns the chosen path, or "" when none.
std::string chooseFile(const ChooserSpec &spec);
// The same, asking `accept` for each path the user confirms: a refused path
// keeps the chooser open for another choice.
std::string chooseFile(const ChooserSpec &spec, const std::function<bool(const std::string &)> &accept);
// The font chooser, modal to parent; apply can be called while it is open.
void chooseFont(QWidget *parent, const QFont &initial, const std::function<void(const QFont &)> &apply);

// ---------- test hooks: answer without blocking ----------
namespace test {
void setModalResponder(std::function<std::string(Form &)> responder);
void setNoticeResponder(std::function<std::string(const NoticeSpec &)> responder);
void setChooserResponder(std::function<std::string(const ChooserSpec &)> responder);
void setFontResponder(std::function<bool(QFont *)> responder);
bool grab(QWidget *w, const std::string &pngPath);
}  // namespace test

}  // namespace kit
