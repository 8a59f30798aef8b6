// The kit's application layer on Qt: start and quit, the look, timed events
// with a data word, deferred calls, exception frames.  Knows nothing of the
// debugger engine.
#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace kit {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Look { Windows, Other };

// Each window is repainted at most this often (see kit_paint.h).
constexpr double DEFAULT_PAINT_INTERVAL_SECONDS = 0.03;

struct App {
    // Creates the application (the kit takes its own options out of argv).
    static void start(int &argc, char **argv);
    static int run();
    // Quit is posted: the loop ends after the events already queued.
    static void postQuit(int status);
    // Fatal start-up messages: before any window exists, so on stderr.
    static void fatal(const std::string &message);
    // "--look other" or KMR_LOOK=other choose the other look; default Windows.
    static Look look();
    static void setLook(Look look);
    static std::string currentDir();
    // Tests: every timed-event delay is multiplied by this factor.
    static void setTimeScale(double factor);
    static double timeScale();
};

// A timed event: one callback, one data word, a priority (kept for the
// callers; Qt timers have none), posted after a delay.  Re-posting keeps the
// object, so a callback can recognise its own stale events.  Delay 0 means
// "now": after the events already queued.
class Timer {
  public:
    using Fn = std::function<void(Timer &)>;
    explicit Timer(Fn fn, std::intptr_t data = 0, int priority = 0);
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    void setHandler(Fn fn);
    void post(double seconds = 0.0);
    // The same without the tests' time scale: for pacing real work (polling
    // a link), which must cost the same in every run.
    void postUnscaled(double seconds);
    void cancel();
    bool pending() const;
    std::intptr_t data;
    int priority;

  private:
    Fn fn_;
    QTimer timer_;
};

// Runs fn after the current event; dropped when `alive` was destroyed by then.
void later(std::function<void()> fn, QObject *alive = nullptr);

// An exception frame: runs f and absorbs any exception (reported on stderr
// with the frame's tag).  Returns false when f threw.
bool guarded(const char *tag, const std::function<void()> &f) noexcept;

}  // namespace kit
