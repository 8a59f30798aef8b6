// Keys and clicks as a person sends them, for the tests that drive the
// windowed program from outside: every key goes to the widget that has the
// keyboard as Qt gives it, and the program's events run between keys.
#pragma once
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"

// One character: Shift down first and up last for a shifted one.
inline void gui_key_char(char c)
{
    static const char shifted[] = "~!@#$%^&*()_+{}|:\"<>?";
    QWidget *w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr) << "nothing has the keyboard";
    bool shift = std::isupper((unsigned char)c) || std::strchr(shifted, c);
    Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    Qt::Key key = Qt::Key(std::toupper((unsigned char)c));
    QString text(QChar::fromLatin1(c));
    if (shift) QTest::sendKeyEvent(QTest::Press, w, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::Press, w, key, text, mods);
    QTest::sendKeyEvent(QTest::Release, w, key, text, mods);
    if (shift) QTest::sendKeyEvent(QTest::Release, w, Qt::Key_Shift, QString(), Qt::NoModifier);
    QCoreApplication::processEvents();
}

// A key without text (Return, Escape, F5 ...) to whatever has the keyboard.
inline void gui_key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr) << "nothing has the keyboard";
    QTest::keyClick(w, key, mods);
    QCoreApplication::processEvents();
}

// A click on the command window's line: it has the keyboard then.
inline void gui_click_command_line()
{
    kit::Form *cmd = gui_command_form();
    ASSERT_NE(cmd, nullptr) << "no command window";
    auto *line = cmd->itemAs<QLineEdit>("Command_Line");
    ASSERT_NE(line, nullptr);
    line->window()->activateWindow();
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(8, line->height() / 2));
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), line) << "the click did not give the line the keyboard";
}

// A click on the command line, the text typed key by key, Return.
inline void gui_type_command(const std::string &text)
{
    gui_click_command_line();
    for (char c : text) gui_key_char(c);
    gui_key(Qt::Key_Return);
}
