#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

class QMessageBox;

// Answers the program's boxes as they appear, as a person would: with a key or a click that
// goes through Qt's input handling. Keeps their texts, so that code which shows a box and
// waits for it can run inside a test.
class CMessageBoxAnswerer : public QObject {
public:
    enum class Answer { Return, Escape, ClickOk, ClickYes, ClickNo, CloseBox };

    CMessageBoxAnswerer();

    // For the names of tests that take answers as parameters.
    static std::string Name(Answer answer);

    void AnswerWith(Answer answer) { m_answer = answer; }
    const QStringList& Texts() const { return m_texts; }
    // Every error box so far had the caption "Error" and the information icon.
    bool AllStyledAsErrors() const { return m_allStyledAsErrors; }
    // Boxes so far that asked a question (Yes and No).
    int Questions() const { return m_questions; }
    // The captions of the warnings so far (warning icon, OK only).
    const QStringList& WarningCaptions() const { return m_warningCaptions; }
    // Runs while the next box is still open, inside the loop of the code that shows it.
    void BeforeAnswering(std::function<void()> check) { m_beforeAnswering = std::move(check); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void Note(const QMessageBox& box);
    void Reply(QMessageBox& box);

    Answer m_answer = Answer::Return;
    QStringList m_texts;
    QStringList m_warningCaptions;
    std::function<void()> m_beforeAnswering;
    bool m_allStyledAsErrors = true;
    int m_questions = 0;
};
