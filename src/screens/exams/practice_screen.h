#pragma once

#include "models/practice_deck.h"
#include "screens/screen_state.h"

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace qorvan {

class PracticeProvider;

// A practice session: the questions of the learner's deck that are due
// today (of one exam when the page was pushed with "examTitle"), one at a
// time. With the exam's stored detail the learner picks one of its options
// and checks it; without one (no stored detail, a detail whose options have
// changed, a title two exams share) a flip card asks them to recall the
// answer and say whether they knew it. Each answer is kept on this device
// at once, so that leaving keeps the cards answered; nothing is sent.
class PracticeScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY cardChanged)
    Q_PROPERTY(int position READ position NOTIFY cardChanged) // from 0
    Q_PROPERTY(int cardCount READ cardCount NOTIFY cardChanged)
    // "Question 2 of 12"
    Q_PROPERTY(QString progressText READ progressText NOTIFY cardChanged)
    Q_PROPERTY(QString examTitle READ examTitle NOTIFY cardChanged)
    Q_PROPERTY(QString questionText READ questionText NOTIFY cardChanged)
    Q_PROPERTY(QString correctAnswerText READ correctAnswerText NOTIFY cardChanged)
    // The picture, only when the image cache holds it (empty otherwise).
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY cardChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY cardChanged)
    // The options in the stored detail's order; empty on a flip card.
    Q_PROPERTY(QStringList options READ options NOTIFY cardChanged)
    Q_PROPERTY(int picked READ picked NOTIFY cardChanged) // -1: none
    Q_PROPERTY(int correctPosition READ correctPosition NOTIFY cardChanged)
    Q_PROPERTY(bool lastRight READ lastRight NOTIFY cardChanged)
    // "9 of 12 right · next review tomorrow"
    Q_PROPERTY(QString endLine READ endLine NOTIFY cardChanged)
    // "Practice stays on this device", on the first session only.
    Q_PROPERTY(bool showDeviceNote READ showDeviceNote NOTIFY cardChanged)
public:
    enum Phase {
        Loading,
        Choosing, // options shown, "Check"
        Checked, // right or wrong, the correct answer, "Next"
        Recalling, // a flip card: the question, "Show answer"
        Revealed, // the answer, "I knew it" / "I didn't"
        Finished,
        NothingDue,
    };
    Q_ENUM(Phase)

    static constexpr auto kDeviceNoteKey = "practiceNoteShown";

    explicit PracticeScreenState(QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    int position() const { return m_position; }
    int cardCount() const { return int(m_cards.size()); }
    QString progressText() const;
    QString examTitle() const;
    QString questionText() const;
    QString correctAnswerText() const;
    QUrl imageSource() const;
    bool hasImage() const { return !imageSource().isEmpty(); }
    QStringList options() const;
    int picked() const { return m_picked; }
    int correctPosition() const;
    bool lastRight() const { return m_lastRight; }
    QString endLine() const { return m_endLine; }
    bool showDeviceNote() const { return m_showDeviceNote; }

    // After the first frame: takes the due cards and their options.
    Q_INVOKABLE void initState();
    Q_INVOKABLE bool pick(int position);
    // "Check": grades the picked option.
    Q_INVOKABLE bool check();
    // "Next" after a check, or on to the end.
    Q_INVOKABLE bool next();
    // A flip card's "Show answer".
    Q_INVOKABLE bool showAnswer();
    // A flip card's "I knew it" (true) / "I didn't" (false).
    Q_INVOKABLE bool grade(bool knew);
    // The back control and Escape: the answered cards are kept already.
    Q_INVOKABLE void leave();
    // Keys (Qt::Key): 1–9 pick an option (on a shown flip card 1 is "I knew
    // it", 2 "I didn't"), Return and Enter check and go on (and show a flip
    // card's answer), S shows it, Escape leaves. True when the key did something.
    Q_INVOKABLE bool key(int key);

    QCoro::Task<void> _load();
    // Completes when the answers given so far are kept and in the deck.
    QCoro::Task<void> whenSaved();

Q_SIGNALS:
    void cardChanged();
    // Every answer given so far is kept and in the deck.
    void saved();

private:
    struct Card
    {
        PracticeCard card;
        std::optional<PracticeOptions> options;
        QUrl image; // cached only
    };
    void show(int position);
    void answered(bool right);
    QCoro::Task<void> finish();
    QCoro::Task<void> keep(PracticeReview review);

    QPointer<PracticeProvider> m_practice;
    QList<Card> m_cards;
    Phase m_phase = Loading;
    int m_position = 0;
    int m_picked = -1;
    bool m_lastRight = false;
    int m_right = 0;
    int m_saving = 0;
    bool m_started = false;
    bool m_showDeviceNote = false;
    QString m_endLine;
};

// The way into a practice session from another page (My Attempts' card, an
// exam's detail): pushes the practice page over the page it was made on,
// only while that page is the one on top.
class PracticeOpener : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
public:
    using ScreenState::ScreenState;
    // Every question due, or those of the exam titled `examTitle`.
    Q_INVOKABLE bool open(const QString &examTitle = QString());
};

} // namespace qorvan
