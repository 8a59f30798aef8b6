// The keyed application store: integers, strings, rectangles, dictionaries
// and arrays by name, kept as a JSON file in the user's configuration
// directory ($KMR_STORE overrides the path, for tests and portable set-ups).
#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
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
    // True when the file was there but held no readable store.
    bool damaged() const { return damaged_; }
    bool has(const std::string &key) const;
    const QJsonValue get(const std::string &key) const;
    bool getInt(const std::string &key, long *out) const;
    void set(const std::string &key, const QJsonValue &value);
    void setInt(const std::string &key, long value);
    void remove(const std::string &key);

    static QJsonValue fromRect(const QRect &r);
    // False unless the value is an array of four integers within 16 bits.
    static bool toRect(const QJsonValue &v, QRect *out);

    // Writes the file atomically; throws kit::Error when it cannot.
    void flush();

  private:
    QJsonObject root_;
    bool exists_ = false;
    bool damaged_ = false;
    void load();
};

}  // namespace kit
