#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

// Closes the program's error boxes as they appear, keeping their texts, so that code
// which shows a box and waits for it can run inside a test.
class CMessageBoxAnswerer : public QObject {
public:
    CMessageBoxAnswerer();

    const QStringList& Texts() const { return m_texts; }
    // Every box so far had the caption "Error" and the information icon.
    bool AllStyledAsErrors() const { return m_allStyledAsErrors; }
    // Runs while the next box is still open, inside the loop of the code that shows it.
    void BeforeAnswering(std::function<void()> check) { m_beforeAnswering = std::move(check); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QStringList m_texts;
    std::function<void()> m_beforeAnswering;
    bool m_allStyledAsErrors = true;
};
