/*
 * Starts the Qt application with the kit's own settings, runs its event loop, and keeps the look
 * and the tests' time scale as file-wide state that timers read. App::start must come first: it
 * reads KMR_LOOK and KMR_TIME_SCALE, strips "--look" from argv, creates the QApplication only if
 * none exists yet, and sets the paint pace. Timers and later() run their callbacks inside guarded,
 * so an exception thrown by a callback is printed on stderr instead of leaving the event loop.
 */
#include "gui/kit/kit_app.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/kit/kit_paint.h"

namespace kit {
namespace {
double time_scale = 1.0;
Look current_look = Look::Windows;
QApplication *application = nullptr;
}  // namespace

void App::start(int &argc, char **argv)
{
    // "--look other" belongs to the kit: taken out before the program reads
    // its own arguments, like Qt's own options.
    const char *env = std::getenv("KMR_LOOK");
    if (env && std::strcmp(env, "other") == 0) current_look = Look::Other;
    // Tests and benchmarks of the whole program shorten every timed delay.
    if (const char *scale = std::getenv("KMR_TIME_SCALE")) {
        double f = std::strtod(scale, nullptr);
        // A scale outside (0, 1] is ignored, so the environment can only shorten delays: 0.1 turns
        // a 2-second post into 200 ms.
        if (f > 0 && f <= 1) time_scale = f;
    }
    // Only the first "--look" that has a value after it is taken out; a "--look" given as the last
    // argument stays in argv.
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--look") == 0) {
            current_look = std::strcmp(argv[i + 1], "other") == 0 ? Look::Other : Look::Windows;
            // Shifts the rest of argv two places left over the option and its value; because j + 2
            // <= argc, the terminating null at argv[argc] is copied as well.
            for (int j = i; j + 2 <= argc; j++) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    if (!QApplication::instance()) application = new QApplication(argc, argv);
    pacePaints(DEFAULT_PAINT_INTERVAL_SECONDS);
}

int App::run() { return QApplication::exec(); }

void App::postQuit(int status)
{
    QMetaObject::invokeMethod(qApp, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

void App::fatal(const std::string &message)
{
    std::fputs(message.c_str(), stderr);
    // Adds the newline only when it is missing, so an empty message prints a bare newline.
    if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

Look App::look() { return current_look; }
void App::setLook(Look look) { current_look = look; }
std::string App::currentDir() { return QDir::currentPath().toStdString(); }
void App::setTimeScale(double factor) { time_scale = factor; }
double App::timeScale() { return time_scale; }

Timer::Timer(Fn fn, std::intptr_t data_word, int prio) : data(data_word), priority(prio), fn_(std::move(fn))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The handler may re-post, change the handler, or delete this timer's
        // owner's other state; keep a copy so a replaced handler stays alive.
        Fn f = fn_;
        guarded("timer", [&] { f(*this); });
    });
}

void Timer::setHandler(Fn fn) { fn_ = std::move(fn); }

void Timer::post(double seconds)
{
    double ms = seconds * 1000.0 * time_scale;
    // Rounds to the nearest millisecond and clamps negative delays to 0: 0.0004 s at scale 1 gives
    // int(0.9) = 0, which runs after the events already queued.
    timer_.start(ms <= 0 ? 0 : int(ms + 0.5));
}

void Timer::postUnscaled(double seconds)
{
    double ms = seconds * 1000.0;
    timer_.start(ms <= 0 ? 0 : int(ms + 0.5));
}

void Timer::cancel() { timer_.stop(); }
bool Timer::pending() const { return timer_.isActive(); }

void later(std::function<void()> fn, QObject *alive)
{
    QPointer<QObject> guard(alive);
    // The watched flag tells a call given no guard, which always runs, from one whose guard was
    // destroyed, since both leave the QPointer null.
    bool watched = alive != nullptr;
    QTimer::singleShot(0, qApp, [fn = std::move(fn), guard, watched] {
        if (watched && !guard) return;
        guarded("later", fn);
    });
}

bool guarded(const char *tag, const std::function<void()> &f) noexcept
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", tag, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: failure\n", tag);
    }
    return false;
}

}  // namespace kit
