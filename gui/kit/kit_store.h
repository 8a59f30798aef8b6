// The keyed application store: integers, strings, rectangles, dictionaries
// and arrays by name, kept as a JSON file in the user's configuration
// directory ($KMR_STORE overrides the path, for tests and portable set-ups).
#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QRect>

class QFile;
#include <string>

namespace kit {

class Store {
  public:
    // The application's store, read at first use.
    static Store &app();
    // Re-reads from the path now in force (tests change $KMR_STORE).
    static void reopen();
    static std::string path();

    // True when the file existed or something was set since.
    bool exists() const { return exists_; }
    // True when the file was there but held no readable store.  Such a file
    // is renamed out of the way at once (kept for the user, never written
    // over), and the store starts empty.
    bool damaged() const { return damaged_; }
    // What was wrong with a damaged file, and the name it was given ("" when
    // it could not be renamed; then why).
    const std::string &damage() const { return damage_; }
    const std::string &setAside() const { return set_aside_; }
    const std::string &setAsideFailure() const { return set_aside_failure_; }
    bool has(const std::string &key) const;
    const QJsonValue get(const std::string &key) const;
    bool getInt(const std::string &key, long *out) const;
    void set(const std::string &key, const QJsonValue &value);
    void setInt(const std::string &key, long value);
    void remove(const std::string &key);

    static QJsonValue fromRect(const QRect &r);
    // False unless the value is an array of four integers within 16 bits.
    static bool toRect(const QJsonValue &v, QRect *out);

    // Writes the file atomically; throws kit::Error, naming the file and
    // why, when it cannot.
    void flush();
    // Whether flush could write the file where it goes (nothing is made to
    // find out); when not, why.
    bool writable(std::string *why) const;

  private:
    QJsonObject root_;
    bool exists_ = false;
    bool damaged_ = false;
    std::string damage_, set_aside_, set_aside_failure_;
    void load();
    void setAsideDamaged(QFile &f);
};

}  // namespace kit
