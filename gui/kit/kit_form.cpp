#include "gui/kit/kit_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QUiLoader>
#include <algorithm>
#include <deque>
#include <memory>

#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"

namespace kit {
namespace {

std::vector<Form *> registry;  // creation order
QPointer<QMdiArea> desk_area;
std::vector<QPointer<Notice>> notices;

std::function<std::string(Form &)> modal_responder;
std::function<std::string(const NoticeSpec &)> notice_responder;
std::function<std::string(const ChooserSpec &)> chooser_responder;
std::function<bool(QFont *)> font_responder;

// Set on a dialog while runModal runs it: its Escape ends that run.
const char *const IN_MODAL_RUN = "kitInModalRun";

// A dialog form.  Escape (and anything else that rejects it) closes it the
// way its close box does, through its form's close request: a dialog hidden
// by Escape alone would count as open for good, and its owner would never
// open it again.  Inside a modal run Escape ends the run as "Cancel".
class FormDialog : public QDialog {
  public:
    using QDialog::QDialog;
    void reject() override
    {
        if (property(IN_MODAL_RUN).toBool() || !isVisible() || closing_) {
            QDialog::reject();
            return;
        }
        // The close event goes to the form's filter, which decides; without
        // one, QDialog's own close handling rejects, hence the guard.
        closing_ = true;
        close();
        closing_ = false;
    }

  private:
    bool closing_ = false;
};

// The forms name their own item classes; the loader makes ours for them.
class Loader : public QUiLoader {
  public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        QWidget *w = nullptr;
        if (className.endsWith("incell")) w = new CellTable(parent);
        else if (className == "canvas" || className == "sourcecanvas") w = new Canvas(parent);
        else if (className == "QDialog" && !parent) w = new FormDialog;
        if (w) {
            w->setObjectName(name);
            w->setProperty("kitClass", className);
            return w;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

std::string item_name(const QObject *o)
{
    // Asking for a property by name first searches every static property
    // of the class: the name is looked for among the dynamic ones first.
    if (o->dynamicPropertyNames().contains("kitName")) return o->property("kitName").toString().toStdString();
    return o->objectName().toStdString();
}

// item_name(o) == name, without making a text of the item's name.
bool named(const QObject *o, const QString &name)
{
    if (o->dynamicPropertyNames().contains("kitName")) return o->property("kitName").toString() == name;
    return o->objectName() == name;
}

QWidget *find_below(QWidget *root, const std::string &name)
{
    std::deque<QWidget *> queue;
    for (QObject *c : root->children())
        if (c->isWidgetType()) queue.push_back(static_cast<QWidget *>(c));
    while (!queue.empty()) {
        QWidget *w = queue.front();
        queue.pop_front();
        if (item_name(w) == name) return w;
        for (QObject *c : w->children())
            if (c->isWidgetType()) queue.push_back(static_cast<QWidget *>(c));
    }
    return nullptr;
}

QAbstractButton *button_named(QWidget *root, const std::string &name)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (item_name(b) == name) return b;
    return nullptr;
}

QScreen *screen_of(QWidget *w)
{
    QScreen *s = w ? w->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

// The frame a window system puts around a top-level window: what it reports
// once the window is shown, but never less than room for an ordinary title
// bar and border, since most systems tell the frame only after the window
// first appears.
// The frame the window system reports around a shown window: none before
// it tells one, and none at all without a window manager.
QMargins reported_frame(QWidget *w)
{
    QRect f = w->frameGeometry(), g = w->geometry();
    if (!w->isVisible() || f == g) return QMargins();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

QMargins frame_of(QWidget *w)
{
    int title = std::max(30, w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w) + 8);
    QMargins known = reported_frame(w);
    return QMargins(std::max(4, known.left()), std::max(title, known.top()), std::max(4, known.right()),
                    std::max(4, known.bottom()));
}

int align_at(Align a, int lo, int span, int len)
{
    if (a == Align::Start) return lo;
    if (a == Align::End) return lo + span - len;
    return lo + (span - len) / 2;
}

// Puts a window at its aligned place in an area, wholly inside: a window
// larger than the area first shrinks to it (not below its minimum size), and
// one that still does not fit keeps its top left corner, title bar first,
// inside.  margins: the frame outside the window's geometry.
void put_inside(QWidget *w, const QRect &area, const QMargins &margins, Align h, Align v)
{
    QSize room = area.size().shrunkBy(margins).expandedTo(QSize(1, 1));
    if (w->width() > room.width() || w->height() > room.height())
        w->resize(w->size().boundedTo(room).expandedTo(w->minimumSize()));
    QSize outer = w->size().grownBy(margins);
    int x = align_at(h, area.x(), area.width(), outer.width());
    int y = align_at(v, area.y(), area.height(), outer.height());
    x = std::max(area.left(), std::min(x, area.x() + area.width() - outer.width()));
    y = std::max(area.top(), std::min(y, area.y() + area.height() - outer.height()));
    if (w->isWindow()) {
        // A window's position is that of its frame.
        w->move(x, y);
        // Shown windows whose frame is known may be put where the client
        // lands below the title bar: move the client itself then.
        if (w->isVisible() && w->geometry().top() - y < margins.top())
            w->move(x, y + margins.top() - (w->geometry().top() - y));
    } else {
        w->move(x + margins.left(), y + margins.top());
    }
}

}  // namespace

Form::Form(const std::string &name, Role role, QWidget *w) : name_(name), role_(role), widget_(w)
{
    registry.push_back(this);
}

Form::~Form()
{
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (*it == this) {
            registry.erase(it);
            break;
        }
    if (sub_) delete sub_.data();
    else if (widget_) delete widget_.data();
}

Form *Form::load(const std::string &name, Role role, QWidget *owner)
{
    QFile f(QString(":/ui/%1.ui").arg(QString::fromStdString(name)));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    Loader loader;
    QWidget *w = loader.load(&f, nullptr);
    if (!w) return nullptr;
    Form *form = new Form(name, role, w);
    if (role == Role::Desk && desk_area) {
        form->sub_ = desk_area->addSubWindow(w);
        form->sub_->setAttribute(Qt::WA_DeleteOnClose, false);
        form->frame_ = form->sub_;
    } else {
        if (owner && role == Role::Dialog) w->setParent(owner, w->windowFlags() | Qt::Dialog);
        form->frame_ = w;
    }
    form->frame_->installEventFilter(form);
    QVariant title = w->property("kitTitle");
    if (title.isValid()) form->setTitle(title.toString().toStdString());
    return form;
}

Form *Form::adopt(const std::string &name, Role role, QWidget *w)
{
    Form *form = new Form(name, role, w);
    if (role == Role::Desk && desk_area) {
        form->sub_ = desk_area->addSubWindow(w);
        form->frame_ = form->sub_;
    } else {
        form->frame_ = w;
    }
    form->frame_->installEventFilter(form);
    return form;
}

std::vector<QPointer<Form>> Form::all()
{
    std::vector<QPointer<Form>> out;
    for (Form *f : registry)
        if (!f->closing_) out.emplace_back(f);
    return out;
}

Form *Form::first(bool (*match)(Form *, const void *), const void *data)
{
    for (Form *f : registry)
        if (!f->closing_ && match(f, data)) return f;
    return nullptr;
}

void Form::setDesk(QMdiArea *area) { desk_area = area; }
QMdiArea *Form::desk() { return desk_area; }

QWidget *Form::window() const { return sub_ ? static_cast<QWidget *>(sub_.data()) : widget_.data(); }

QWidget *Form::item(const std::string &path) const
{
    // A found item stays valid while it lives below the form under the
    // same name; anything else is looked up again.
    if (auto it = found_.find(path); it != found_.end()) {
        QWidget *w = it->second.widget;
        if (w && widget_ && widget_->isAncestorOf(w) && named(w, it->second.name)) return w;
        found_.erase(it);
    }
    QWidget *w = walk(path);
    if (w) {
        size_t slash = path.rfind('/');
        found_[path] = {w, QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1))};
    }
    return w;
}

QWidget *Form::walk(const std::string &path) const
{
    QWidget *scope = widget_;
    size_t start = 0;
    while (scope) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        scope = find_below(scope, part);
        if (slash == std::string::npos) return scope;
        start = slash + 1;
    }
    return nullptr;
}

void Form::setTitle(const std::string &t)
{
    if (widget_) widget_->setWindowTitle(QString::fromStdString(t));
    if (sub_) sub_->setWindowTitle(QString::fromStdString(t));
}

std::string Form::title() const { return window() ? window()->windowTitle().toStdString() : std::string(); }

QRect Form::rect() const
{
    QWidget *w = window();
    return w ? w->geometry() : QRect();
}

void Form::setRect(const QRect &r)
{
    if (QWidget *w = window()) w->setGeometry(r);
}

void Form::resizeClient(int width, int height)
{
    if (!widget_) return;
    widget_->resize(width, height);
    if (!sub_) return;
    // The sub-window takes the form at this size inside its frame and
    // title, measured as the sub-window lays the form out.
    QSize frame;
    if (QLayout *l = sub_->layout()) {
        l->activate();
        frame = sub_->size() - widget_->size();
    }
    if (frame.width() <= 0 || frame.height() <= 0) {
        int fw = sub_->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub_);
        frame = QSize(2 * fw, fw + sub_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub_));
    }
    sub_->resize(QSize(width, height) + frame);
    widget_->resize(width, height);
}

void Form::fillScreen()
{
    QWidget *w = window();
    if (!w || sub_) return;
    // The size the form was drawn at counts for nothing here: on a screen
    // smaller than that, the bottom of the window (where the user types)
    // would lie below the screen's edge.
    w->resize(screen_of(w)->availableGeometry().size().shrunkBy(frame_of(w)).expandedTo(w->minimumSize()));
    filled_ = true;
    refitted_ = false;
    fitted_frame_.reset();
}

void Form::refill_screen()
{
    QWidget *w = window();
    if (!filled_ || refitting_ || !w || sub_ || !w->isVisible() || w->isMaximized() || w->isFullScreen()) return;
    // Until the window system tells a frame, room for a title bar was left
    // above the window.  Told none (no window manager: nothing draws a
    // frame), the window takes that room too, or it stays an empty strip
    // at the screen's top; told one later (a window manager that frames
    // it after it was shown), the window is fitted to that.
    QMargins told = reported_frame(w);
    if (fitted_frame_ && *fitted_frame_ == told) return;
    fitted_frame_ = told;
    if (!told.isNull() && !refitted_) return;
    refitted_ = true;
    refitting_ = true;
    QRect area = screen_of(w)->availableGeometry();
    w->setGeometry(area.marginsRemoved(told));
    refitting_ = false;
}

void Form::setRectOnScreen(const QRect &r)
{
    QWidget *w = window();
    if (!w) return;
    filled_ = false;
    if (sub_) {
        setRect(r);
        return;
    }
    // A rectangle kept from another screen, or damaged: no larger than the
    // screen's available area and no smaller than the window's layout
    // needs, then moved the least that puts it wholly on that area, frame
    // and title bar included.
    QScreen *screen = QGuiApplication::screenAt(r.center());
    if (!screen) screen = screen_of(w);
    QRect area = screen->availableGeometry();
    QMargins m = frame_of(w);
    QSize room = area.size().shrunkBy(m).expandedTo(QSize(1, 1));
    QSize least = w->minimumSizeHint().expandedTo(w->minimumSize()).boundedTo(room);
    // A rectangle the area holds whole with the frame the window system
    // reports is where the window stood: it goes back there to the pixel.
    // The frame assumed until one is reported (frame_of) only decides where
    // a rectangle that must move goes; applied to this one, it would move a
    // window at the screen's edge by a border it may not have (none
    // without a window manager) on every start.
    if (area.contains(r.marginsAdded(reported_frame(w))) && r.width() >= least.width() &&
        r.height() >= least.height()) {
        w->setGeometry(r);
        return;
    }
    QSize size = r.size().expandedTo(least).boundedTo(room);
    int x = std::clamp(r.x() - m.left(), area.left(), area.x() + area.width() - size.width() - m.left() - m.right());
    int y = std::clamp(r.y() - m.top(), area.top(), area.y() + area.height() - size.height() - m.top() - m.bottom());
    w->setGeometry(QRect(QPoint(x + m.left(), y + m.top()), size));
}

void Form::place(Align h, Align v)
{
    QWidget *w = window();
    if (!w) return;
    h_ = h;
    v_ = v;
    if (sub_ && desk_area) {
        put_inside(w, desk_area->viewport()->rect(), QMargins(), h, v);
        return;
    }
    // Until it is shown, a window without a size of its own reports the
    // size of an empty window, not the one its layout will give it.
    if (!w->isVisible() && !w->testAttribute(Qt::WA_Resized)) w->adjustSize();
    put_inside(w, screen_of(w)->availableGeometry(), frame_of(w), h, v);
}

void Form::centreOnScreen() { place(Align::Centre, Align::Centre); }

void Form::moveBy(int dx, int dy)
{
    if (QWidget *w = window()) w->move(w->pos() + QPoint(dx, dy));
}

namespace {
// A window manager elides a title wider than its window: a dialog is made
// wide enough for its whole title, as far as its screen allows.  The title
// bar shows the program's name after the dialog's own title.
int title_width(QWidget *w)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    QString shown = w->windowTitle();
    QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !shown.endsWith(program)) shown += QString::fromUtf8(" \u2014 ") + program;
    int need = QFontMetrics(bold).horizontalAdvance(shown) + TITLE_BAR_ROOM;
    if (QScreen *s = screen_of(w)) need = std::min(need, s->availableGeometry().width());
    return need;
}

void fit_title(QWidget *w)
{
    int need = title_width(w);
    if (w->minimumWidth() < need) w->setMinimumWidth(need);
}
}  // namespace

void Form::open()
{
    if (widget_ && !sub_ && role_ == Role::Dialog) fit_title(widget_);
    if (sub_) sub_->show();
    if (widget_) widget_->show();
    // Placed before it was shown: now that the window system may have told
    // its frame, it is put inside the screen once more at the same alignment.
    QWidget *w = window();
    if (w && !sub_ && h_) put_inside(w, screen_of(w)->availableGeometry(), frame_of(w), *h_, *v_);
    // That placing left room for a frame again: fitted anew to the one told.
    fitted_frame_.reset();
    refill_screen();
}

void Form::raise()
{
    QWidget *w = window();
    if (!w) return;
    w->show();
    w->raise();
    w->activateWindow();
    if (sub_ && desk_area) desk_area->setActiveSubWindow(sub_);
}

void Form::destroyLater()
{
    if (closing_) return;
    closing_ = true;
    clientData = nullptr;
    if (QWidget *w = window()) {
        // A dialog that had the keyboard gives it back to the window it was
        // opened over (its owner, else the main window), as a window manager
        // would; without one nothing would have the keyboard.
        bool active = w->isWindow() && w->isActiveWindow();
        w->hide();
        if (active && !QApplication::activeWindow()) {
            QWidget *back = w->parentWidget() ? w->parentWidget()->window() : nullptr;
            for (Form *f : registry)
                if (!back && f->role_ == Role::Main && !f->closing_ && f->window() && f->window()->isVisible())
                    back = f->window();
            if (back && back->isVisible()) back->activateWindow();
        }
    }
    deleteLater();
}

void Form::setBusy(bool on)
{
    if (on == busy_) return;
    busy_ = on;
    if (!widget_) return;
    if (on) {
        // Disabling the widget that has the keyboard would pass the focus
        // on to the next widget of the whole main window (another window's
        // list or canvas): the focus is taken off first and given back
        // when the form is no longer busy.
        QWidget *focus = QApplication::focusWidget();
        busy_focus_ = nullptr;
        if (focus && (focus == widget_ || widget_->isAncestorOf(focus))) {
            busy_focus_ = focus;
            focus->clearFocus();
        }
        widget_->setEnabled(false);
        widget_->setCursor(Qt::BusyCursor);
        return;
    }
    widget_->setEnabled(true);
    widget_->unsetCursor();
    // Back where it was, unless the user or a new window has taken the
    // keyboard meanwhile.
    QPointer<QWidget> back = busy_focus_;
    busy_focus_ = nullptr;
    if (!back || QApplication::focusWidget() || closing_) return;
    // An editor the busy state ended is gone: the item it edited takes it.
    QWidget *to = back;
    while (to && to != widget_ && (!to->isVisible() || !to->isEnabled() || to->focusPolicy() == Qt::NoFocus))
        to = to->parentWidget();
    if (to && to != widget_ && widget_->isAncestorOf(to)) to->setFocus(Qt::OtherFocusReason);
}

bool Form::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != frame_) return false;
    switch (event->type()) {
    case QEvent::Destroy:
        frame_ = nullptr;
        break;
    case QEvent::Close:
        if (closing_) return false;
        event->ignore();
        // The handler decides; the window goes only through destroyLater.
        if (onCloseRequest) {
            QPointer<Form> self(this);
            bool allow = true;
            guarded("close", [&] { allow = onCloseRequest(); });
            if (allow && self && !self->closing_) self->destroyLater();
        } else {
            destroyLater();
        }
        return true;
    case QEvent::Resize:
        if (onResize) guarded("resize", onResize);
        refill_screen();
        break;
    case QEvent::Show:
    case QEvent::Move:
        refill_screen();
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        if (onActivate) guarded("activate", onActivate);
        break;
    case QEvent::KeyPress:
        // Escape that no item took closes a dialog form that is no QDialog
        // (those reject) as its close box does.
        if (role_ == Role::Dialog && !qobject_cast<QDialog *>(frame_) &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            static_cast<QWidget *>(watched)->close();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// ---------- item values ----------
std::string text(QWidget *item)
{
    if (auto *e = qobject_cast<QLineEdit *>(item)) return e->text().toStdString();
    if (auto *l = qobject_cast<QLabel *>(item)) return l->text().toStdString();
    if (auto *p = qobject_cast<QPlainTextEdit *>(item)) return p->toPlainText().toStdString();
    if (auto *t = qobject_cast<QTextEdit *>(item)) return t->toPlainText().toStdString();
    if (auto *b = qobject_cast<QAbstractButton *>(item)) return b->text().toStdString();
    return {};
}

void setText(QWidget *item, const std::string &t)
{
    QString q = QString::fromStdString(t);
    if (auto *e = qobject_cast<QLineEdit *>(item)) e->setText(q);
    else if (auto *l = qobject_cast<QLabel *>(item)) {
        l->setTextFormat(Qt::PlainText);
        l->setText(q);
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(item)) p->setPlainText(q);
    else if (auto *x = qobject_cast<QTextEdit *>(item)) x->setPlainText(q);
    else if (auto *b = qobject_cast<QAbstractButton *>(item)) b->setText(q);
}

void setCapacity(QWidget *item, int capacity)
{
    if (auto *e = qobject_cast<QLineEdit *>(item)) e->setMaxLength(capacity > 1 ? capacity - 1 : 1);
}

bool checked(QWidget *item)
{
    auto *b = qobject_cast<QAbstractButton *>(item);
    if (b) return b->isEnabled() && b->isChecked();
    auto *g = qobject_cast<QGroupBox *>(item);
    return g && g->isEnabled() && g->isChecked();
}

void setChecked(QWidget *item, bool on)
{
    // Programmatic changes never run the user-change handlers.
    if (auto *b = qobject_cast<QAbstractButton *>(item)) {
        QSignalBlocker block(b);
        b->setChecked(on);
    } else if (auto *g = qobject_cast<QGroupBox *>(item)) {
        QSignalBlocker block(g);
        g->setChecked(on);
    }
}

int radioPosition(QWidget *group)
{
    if (!group) return -1;
    auto buttons = group->findChildren<QRadioButton *>();
    for (int i = 0; i < buttons.size(); i++)
        if (buttons[i]->isChecked()) return i;
    return -1;
}

void setRadioPosition(QWidget *group, int position)
{
    if (!group) return;
    auto buttons = group->findChildren<QRadioButton *>();
    if (position < 0 || position >= buttons.size()) return;
    QSignalBlocker block(buttons[position]);
    buttons[position]->setChecked(true);
}

// ---------- modal runs ----------
std::string runModal(Form &form)
{
    if (modal_responder) return modal_responder(form);
    QWidget *w = form.widget();
    if (!w) return "Cancel";
    QDialog local;
    QDialog *dlg = qobject_cast<QDialog *>(w);
    std::string ending = "Cancel";
    QDialog *loop = dlg ? dlg : &local;
    if (!dlg) {
        // A plain form: run it inside a dialog of our own.
        w->setParent(&local);
        local.setWindowTitle(w->windowTitle());
        local.resize(w->size());
    }
    for (const char *name : {"Ok", "Apply", "No", "Cancel", "Close"}) {
        if (QAbstractButton *b = button_named(w, name))
            QObject::connect(b, &QAbstractButton::clicked, loop, [loop, &ending, name] {
                ending = name;
                loop->done(1);
            });
    }
    loop->setWindowModality(Qt::ApplicationModal);
    loop->setProperty(IN_MODAL_RUN, true);
    loop->exec();
    loop->setProperty(IN_MODAL_RUN, false);
    if (!dlg) w->setParent(nullptr);
    return ending;
}

namespace {
// Takes every key sent to one window while it is up away from it: each
// press goes to `to`, whose answer (a button's name) is handed to `answer`;
// releases and shortcuts go nowhere.
class KeysTaken : public QObject {
  public:
    KeysTaken(QWidget *window, std::function<std::string(const TypedKey &)> to,
              std::function<void(const std::string &)> answer)
        : window_(window), to_(std::move(to)), answer_(std::move(answer))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QEvent::Type t = event->type();
        if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride &&
            t != QEvent::Shortcut)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !window_ || w->window() != window_) return false;
        if (t == QEvent::KeyPress && to_) {
            auto *k = static_cast<QKeyEvent *>(event);
            std::string button;
            guarded("notice keys", [&] { button = to_({k->key(), k->modifiers(), k->text()}); });
            if (!button.empty() && answer_) answer_(button);
        }
        return true;
    }

  private:
    QPointer<QWidget> window_;
    std::function<std::string(const TypedKey &)> to_;
    std::function<void(const std::string &)> answer_;
};

// A message box with the notice's text, title and key hint.
void fill_box(QMessageBox *box, const NoticeSpec &spec)
{
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(spec.text));
    box->setWindowTitle(QString::fromStdString(spec.title));
    if (!spec.keysHint.empty()) {
        box->setInformativeText(QString::fromStdString(spec.keysHint));
        // Its lines are short sentences: each is kept on one line rather
        // than folded to the width of a short text.
        if (auto *hint = box->findChild<QLabel *>("qt_msgbox_informativelabel")) hint->setWordWrap(false);
    }
}

// Keys do not press the buttons of a notice that leaves its keys to its
// owner (keysTo): a typed line's Return must not answer it.
void keys_off_buttons(QMessageBox *box, const NoticeSpec &spec)
{
    if (spec.keysClose) return;
    for (QAbstractButton *b : box->buttons()) b->setFocusPolicy(Qt::NoFocus);
}

// Answers a box as a click on the named button would; a name it has no
// button for closes it.
void answer_box(QMessageBox *box, const std::string &button, QAbstractButton *ok, QAbstractButton *no)
{
    QAbstractButton *hit = button == "Ok" ? ok : button == "No" ? no : nullptr;
    if (button == "Cancel")
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::RejectRole) hit = b;
    if (hit) hit->click();
    else box->done(QDialog::Rejected);
}
}  // namespace

void takeKeys(QWidget *window, std::function<std::string(const TypedKey &)> to,
              std::function<void(const std::string &)> answer)
{
    (new KeysTaken(window, std::move(to), std::move(answer)))->setParent(window);
}

std::string notice(const NoticeSpec &spec)
{
    if (notice_responder) return notice_responder(spec);
    QMessageBox box;
    fill_box(&box, spec);
    QPushButton *ok = box.addButton(QString::fromStdString(spec.okLabel), QMessageBox::AcceptRole);
    QPushButton *no = spec.noLabel.empty() ? nullptr
                                           : box.addButton(QString::fromStdString(spec.noLabel), QMessageBox::DestructiveRole);
    if (!spec.cancelLabel.empty()) box.addButton(QString::fromStdString(spec.cancelLabel), QMessageBox::RejectRole);
    // A question without Cancel: Escape says no, as it closes every other
    // notice, rather than doing nothing and leaving the question up for the
    // Return of a line typed next.
    else if (no) box.setEscapeButton(no);
    // A message box sizes itself to its text and buttons only: a row as wide
    // as its title keeps the title whole.
    if (!spec.title.empty())
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addItem(new QSpacerItem(title_width(&box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    std::unique_ptr<KeysTaken> take;
    std::string keyed;
    if (!spec.keysClose) {
        keys_off_buttons(&box, spec);
        take = std::make_unique<KeysTaken>(&box, spec.keysTo, [&](const std::string &b) {
            keyed = b;
            answer_box(&box, b, ok, no);
        });
    }
    box.exec();
    QAbstractButton *hit = box.clickedButton();
    if (!keyed.empty()) return keyed;
    if (hit && hit == ok) return "Ok";
    if (hit && hit == no) return "No";
    return "Cancel";
}

Notice *Notice::show(const NoticeSpec &spec, std::function<void(const std::string &)> answered)
{
    Notice *n = new Notice;
    n->spec_ = spec;
    n->answered_ = std::move(answered);
    notices.emplace_back(n);
    if (notice_responder) return n;  // tests answer through Notice::answer
    auto *box = new QMessageBox;
    fill_box(box, spec);
    QPushButton *ok = box->addButton(QString::fromStdString(spec.okLabel), QMessageBox::AcceptRole);
    box->setModal(false);
    keys_off_buttons(box, spec);
    QPointer<Notice> self(n);
    QObject::connect(box, &QMessageBox::buttonClicked, n, [self, ok](QAbstractButton *b) {
        if (self) self->answer(b == ok ? "Ok" : "Cancel");
    });
    if (!spec.keysClose)
        takeKeys(box, spec.keysTo, [self, box, ok](const std::string &b) {
            if (b == "Ok") ok->click();
            else if (self) {
                box->hide();
                self->answer(b);
            }
        });
    n->box_ = box;
    box->show();
    // One that routes its keys takes the keyboard when it comes, also where
    // no window manager gives it: else the keys that answer it would go to
    // the window under it.
    if (!spec.keysClose) {
        box->raise();
        box->activateWindow();
    }
    return n;
}

void Notice::answer(const std::string &button)
{
    if (done_) return;
    done_ = true;
    auto fn = answered_;
    if (fn) guarded("notice", [&] { fn(button); });
}

void Notice::destroy()
{
    done_ = true;
    if (box_) {
        box_->hide();
        box_->deleteLater();
    }
    deleteLater();
}

KeptNotice::KeptNotice(const NoticeSpec &spec) : spec_(spec)
{
    auto *box = new QMessageBox;
    fill_box(box, spec);
    ok_ = box->addButton(QString::fromStdString(spec.okLabel), QMessageBox::AcceptRole);
    if (!spec.noLabel.empty()) no_ = box->addButton(QString::fromStdString(spec.noLabel), QMessageBox::DestructiveRole);
    if (!spec.cancelLabel.empty()) box->addButton(QString::fromStdString(spec.cancelLabel), QMessageBox::RejectRole);
    keys_off_buttons(box, spec);
    box_ = box;
}

KeptNotice::~KeptNotice()
{
    // The box may be inside its own modal run when the owner goes: delete it
    // after the current event, never under its feet.
    if (box_) box_->deleteLater();
}

namespace {
// Right of the page, else left of it, else below, else above, at the first
// place where the whole box (frame included) is on the screen; centred on
// the screen when the page leaves room on no side.
void place_clear_of(QWidget *box, QWidget *page)
{
    QScreen *screen = screen_of(page);
    if (!screen) return;  // left where the toolkit puts it
    QRect room = screen->availableGeometry();
    box->adjustSize();
    QMargins frame = frame_of(box);
    QSize whole = box->size().grownBy(frame);
    QRect p = page->frameGeometry();
    if (QWidget *parent = page->parentWidget()) p.moveTopLeft(parent->mapToGlobal(p.topLeft()));
    const int gap = 4;
    int cx = std::clamp(p.center().x() - whole.width() / 2, room.left(), std::max(room.left(), room.right() + 1 - whole.width()));
    int cy = std::clamp(p.center().y() - whole.height() / 2, room.top(), std::max(room.top(), room.bottom() + 1 - whole.height()));
    const QPoint tries[] = {{p.right() + 1 + gap, cy}, {p.left() - gap - whole.width(), cy},
                            {cx, p.bottom() + 1 + gap}, {cx, p.top() - gap - whole.height()}};
    for (QPoint at : tries)
        if (room.contains(QRect(at, whole))) {
            box->move(at);  // a window's position is its frame's
            return;
        }
    QRect centred(QPoint(0, 0), whole);
    centred.moveCenter(room.center());
    box->move(centred.topLeft());
}
}  // namespace

std::string KeptNotice::run()
{
    ++runs_;
    if (notice_responder) return notice_responder(spec_);
    auto *box = qobject_cast<QMessageBox *>(box_.data());
    if (!box) return "Cancel";
    if (clear_of_ && clear_of_->isVisible()) place_clear_of(box, clear_of_);
    std::unique_ptr<KeysTaken> take;
    std::string keyed;
    if (!spec_.keysClose)
        take = std::make_unique<KeysTaken>(box, spec_.keysTo, [&](const std::string &b) {
            keyed = b;
            answer_box(box, b, qobject_cast<QAbstractButton *>(ok_.data()), qobject_cast<QAbstractButton *>(no_.data()));
        });
    box->exec();
    take.reset();
    if (!keyed.empty()) return keyed;
    QAbstractButton *hit = box->clickedButton();
    if (hit && hit == ok_) return "Ok";
    if (hit && hit == no_) return "No";
    return "Cancel";
}

std::vector<QPointer<Notice>> Notice::open()
{
    std::vector<QPointer<Notice>> out;
    for (auto &n : notices)
        if (n && !n->done_) out.push_back(n);
    return out;
}

namespace {
// A file dialog that closes only on a path its owner accepts.
class CheckedFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    std::function<bool(const std::string &)> check;
    void accept() override
    {
        QStringList chosen = selectedFiles();
        if (check && !chosen.isEmpty() && !check(chosen.first().toStdString())) return;
        QFileDialog::accept();
    }
};
}  // namespace

std::string chooseFile(const ChooserSpec &spec) { return chooseFile(spec, nullptr); }

std::string chooseFile(const ChooserSpec &spec, const std::function<bool(const std::string &)> &accept)
{
    if (chooser_responder) {
        // The responder plays the user: each refused answer is followed by
        // another, until one is accepted or it gives up ("").  Bounded so a
        // responder repeating one refused path cannot hang a test.
        for (int tries = 0; tries < 100; tries++) {
            std::string path = chooser_responder(spec);
            if (path.empty() || !accept || accept(path)) return path;
        }
        return {};
    }
    // Owned by the window it was asked from, so it stays above that window;
    // when it closes, that window gets the keys back (without a window
    // manager to do it no window would have them, and Alt would reach no
    // menu).
    QPointer<QWidget> asker = QApplication::activeWindow();
    CheckedFileDialog dlg(asker, QString::fromStdString(spec.title), QString::fromStdString(spec.startDir));
    dlg.check = accept;
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (spec.mode == ChooseMode::Directory) dlg.setFileMode(QFileDialog::Directory);
    else if (spec.mode == ChooseMode::Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // The command that gets the path asks about an existing file itself
        // (append, overwrite or cancel); a second question here would be
        // answered for nothing, its "replace" then met by the append offer.
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    }
    else dlg.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (auto &f : spec.filters) filters << QString::fromStdString(f.first + " (" + f.second + ")");
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        if (spec.selectedFilter >= 0 && spec.selectedFilter < filters.size())
            dlg.selectNameFilter(filters[spec.selectedFilter]);
    }
    bool chosen = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    std::string path = chosen ? dlg.selectedFiles().first().toStdString() : std::string();
    dlg.hide();
    if (asker && asker->isVisible()) asker->activateWindow();
    return path;
}

void chooseFont(QWidget *parent, const QFont &initial, const std::function<void(const QFont &)> &apply)
{
    if (font_responder) {
        QFont f = initial;
        if (font_responder(&f)) apply(f);
        return;
    }
    QFontDialog dlg(initial, parent);
    dlg.setOption(QFontDialog::DontUseNativeDialog);
    dlg.setWindowModality(Qt::WindowModal);
    QObject::connect(&dlg, &QFontDialog::fontSelected, [&apply](const QFont &f) { apply(f); });
    dlg.exec();
}

namespace test {
void setModalResponder(std::function<std::string(Form &)> r) { modal_responder = std::move(r); }
void setNoticeResponder(std::function<std::string(const NoticeSpec &)> r) { notice_responder = std::move(r); }
void setChooserResponder(std::function<std::string(const ChooserSpec &)> r) { chooser_responder = std::move(r); }
void setFontResponder(std::function<bool(QFont *)> r) { font_responder = std::move(r); }
bool grab(QWidget *w, const std::string &path)
{
    return w && w->grab().save(QString::fromStdString(path), "PNG");
}
}  // namespace test

}  // namespace kit
