/*
 * Backs the attempts list: one model holds the cards of the stored attempts, another the finished
 * exams still in the outbox, and the screen state decides which body is shown. The changed signals
 * of ExamProvider and Outbox bring new data into the models, whose reset() keeps existing cards
 * where it can; dates are worded at the moment a row is read. When the outbox reports an attempt
 * as sent, a shown screen fetches the history again. Row numbers coming from the view are checked
 * against the models before use.
 */
#include "screens/exams/exam_attempts_screen.h"

#include "app/app_context.h"
#include "providers/exam_provider.h"
#include "screens/exams/attempt_progress.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/tasks.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qorvan {

namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// Dates and times are written the same way whatever the machine's language.
const QLocale &usEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// What `line` has in the place of the %1 of `form`, when it is written in
// that form.
std::optional<QString> filledIn(const QString &form, const QString &line)
{
    const qsizetype at = form.indexOf(QLatin1String("%1"));
    if (at < 0)
        return std::nullopt;
    // For the form "Today • %1", `before` is "Today • " and `after` is empty, so the line "Today •
    // 14:05" yields "14:05".
    const QString before = form.left(at);
    const QString after = form.mid(at + 2);
    // The size test asks for at least one filled-in character and keeps `before` and `after` from
    // matching overlapping parts of a short line.
    if (line.size() <= before.size() + after.size() || !line.startsWith(before) || !line.endsWith(after))
        return std::nullopt;
    return line.mid(before.size(), line.size() - before.size() - after.size());
}

// The date line as a screen reader should say it: "Today at 14:05",
// "3 days ago"; the calendar form as it is. The line is read in the forms
// it was written in, in the language in use.
QString spokenDate(const QString &dateLine)
{
    // Without the digits test the form "%1d" would take any line that ends in "d". "3d" passes
    // with 3 and is spoken as days ago.
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    if (const auto days = filledIn(ExamAttemptsScreenState::tr("%1d"), dateLine); days && number.match(*days).hasMatch())
        return ExamAttemptsScreenState::tr("%n day(s) ago", nullptr, days->toInt());
    if (const auto time = filledIn(ExamAttemptsScreenState::tr("Today • %1"), dateLine))
        return ExamAttemptsScreenState::tr("Today at %1").arg(*time);
    if (const auto time = filledIn(ExamAttemptsScreenState::tr("Yesterday • %1"), dateLine))
        return ExamAttemptsScreenState::tr("Yesterday at %1").arg(*time);
    if (dateLine == QLatin1String("-"))
        return ExamAttemptsScreenState::tr("date unknown");
    // "now" and calendar dates such as "Mar 5, 2026" arrive here and are spoken as written.
    return dateLine;
}

} // namespace

QString attemptScoreText(const AttemptModel &attempt)
{
    return QStringLiteral("%1/%2").arg(attempt.score()).arg(attempt.totalQuestions());
}

// Not held to 0–100, unlike the chart's points: a backend's 120 reads "120.0%" on the card.
QString attemptPercentageText(const AttemptModel &attempt)
{
    return percentText(attempt.percentage());
}

// --- AttemptListModel ----------------------------------------------------------

AttemptListModel::AttemptListModel(QObject *parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent would be one of the rows, and rows have no children.
int AttemptListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_attempts.size());
}

QVariant AttemptListModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is invalid, out of range, from another model or below a parent, so
    // that at() is given an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AttemptModel &attempt = m_attempts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return title(attempt);
    case PassedRole:
        return attempt.passed();
    case ScoreLineRole:
        return scoreLine(attempt);
    case DateLineRole:
        // Relative to the moment the card is made.
        return ExamAttemptsScreenState::_formatRelativeDate(attempt.attemptDate(), QDateTime::currentDateTime());
    case SpokenTextRole:
        return spokenText(attempt,
                          ExamAttemptsScreenState::_formatRelativeDate(attempt.attemptDate(), QDateTime::currentDateTime()));
    default:
        return {};
    }
}

// Replaces the default role names; delegates reach the data by these strings, so renaming one
// means changing the QML that uses it.
QHash<int, QByteArray> AttemptListModel::roleNames() const
{
    return {
        {TitleRole, "title"},
        {PassedRole, "passed"},
        {ScoreLineRole, "scoreLine"},
        {DateLineRole, "dateLine"},
        {SpokenTextRole, "spokenText"},
    };
}

namespace {
// The same card: what it shows of the record, its date included.
bool sameCard(const AttemptModel &a, const AttemptModel &b)
{
    // Fields not compared here may differ and are not lost: reset() stores the new list on either
    // path.
    return a.examTitle() == b.examTitle() && a.passed() == b.passed() && a.score() == b.score()
        && a.totalQuestions() == b.totalQuestions() && a.percentage() == b.percentage() && a.attemptDate() == b.attemptDate();
}
} // namespace

void AttemptListModel::reset(const QList<AttemptModel> &attempts)
{
    // Newest first: the history shown, loaded again, perhaps with new attempts
    // before it, keeps its cards (no delegate made again, the keyboard's place
    // kept); the new ones come in above and every card is read again, its
    // date line seen now and its record the new one.
    const qsizetype added = attempts.size() - m_attempts.size();
    // With 3 cards held and 5 attempts coming in, `added` is 2 and the held cards are compared
    // with attempts 2 to 4; if they match, rows 0 and 1 are inserted. The test for `added` must
    // come before std::equal, since a negative offset would start in front of the list. A shorter
    // list, an empty model or a single changed card leads to the full reset below.
    if (!m_attempts.isEmpty() && added >= 0
        && std::equal(m_attempts.cbegin(), m_attempts.cend(), attempts.cbegin() + added, sameCard)) {
        if (added > 0)
            beginInsertRows({}, 0, int(added - 1));
        // The swap must happen between beginInsertRows() and endInsertRows(), as Qt requires of a
        // change in the row count. std::exchange puts the new list in place and hands the old one
        // to releaseOffThread().
        releaseOffThread(std::exchange(m_attempts, attempts));
        if (added > 0)
            endInsertRows();
        // Both indexes are valid: the model held at least one card before and has not shrunk.
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    releaseOffThread(std::exchange(m_attempts, attempts));
    endResetModel();
}

QString AttemptListModel::title(const AttemptModel &attempt)
{
    return attempt.examTitle().isEmpty() ? tr("Untitled Exam") : attempt.examTitle();
}

QString AttemptListModel::scoreLine(const AttemptModel &attempt)
{
    return tr("Score: %1 • %2").arg(attemptScoreText(attempt), attemptPercentageText(attempt));
}

// `dateLine` has to be in a form that _formatRelativeDate() writes, because spokenDate()
// recognises it by that form.
QString AttemptListModel::spokenText(const AttemptModel &attempt, const QString &dateLine)
{
    return tr("%1, %2. Score %3 of %4, %5. %6.")
        .arg(title(attempt), attempt.passed() ? tr("passed") : tr("not passed"))
        .arg(attempt.score())
        .arg(attempt.totalQuestions())
        .arg(attemptPercentageText(attempt), spokenDate(dateLine));
}

// --- WaitingAttemptListModel ---------------------------------------------------

WaitingAttemptListModel::WaitingAttemptListModel(QObject *parent) : QAbstractListModel(parent) {}

int WaitingAttemptListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant WaitingAttemptListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Outbox::Entry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return entry.examTitle.isEmpty() ? tr("Untitled Exam") : entry.examTitle;
    case StatusLineRole:
        return statusLine(entry);
    case DetailLineRole:
        return detailLine(entry, QDateTime::currentDateTime());
    // These keys are not passed through tr(), unlike the status line, so they stay the same in
    // every language. The inner switch has no default, which lets a compiler warn when a new state
    // has no tone.
    case ToneRole:
        switch (entry.state) {
        case Outbox::State::Waiting: return QStringLiteral("waiting");
        case Outbox::State::Sending: return QStringLiteral("sending");
        case Outbox::State::InDoubt: return QStringLiteral("doubt");
        case Outbox::State::Refused: return QStringLiteral("refused");
        }
        return {};
    case SendTextRole:
        return sendText(entry);
    case SpokenTextRole:
        return spokenText(entry, QDateTime::currentDateTime());
    case RemovableRole:
        return Outbox::removable(entry);
    default:
        return {};
    }
}

QHash<int, QByteArray> WaitingAttemptListModel::roleNames() const
{
    return {
        {TitleRole, "title"},     {StatusLineRole, "statusLine"}, {DetailLineRole, "detailLine"},
        {ToneRole, "tone"},       {SendTextRole, "sendText"},     {SpokenTextRole, "spokenText"},
        {RemovableRole, "removable"},
    };
}

void WaitingAttemptListModel::reset(const QList<Outbox::Entry> &entries)
{
    // The same entries read again (a state that moved): the cards stay, and
    // with them the keyboard's place on a card's button.
    const bool sameEntries = std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(), m_entries.cend(),
                                        [](const Outbox::Entry &a, const Outbox::Entry &b) { return a.id == b.id; });
    // Equal means the same ids in the same order; the four-iterator std::equal compares the
    // lengths too, so an added or removed entry takes the full reset. Two empty lists are also
    // equal, hence the test before dataChanged(), which needs a first row.
    if (sameEntries) {
        m_entries = entries;
        if (!m_entries.isEmpty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

QString WaitingAttemptListModel::statusLine(const Outbox::Entry &entry)
{
    switch (entry.state) {
    case Outbox::State::Waiting:
        return entry.needsSignIn ? tr("Waiting for you to sign in again") : tr("Waiting to be sent");
    case Outbox::State::Sending: return tr("Sending…");
    case Outbox::State::InDoubt: return tr("May have been sent. Check My Attempts");
    case Outbox::State::Refused: return tr("Could not be sent: %1").arg(entry.reason);
    }
    return {};
}

// `now` is passed in rather than read here, so the line depends on its arguments alone. Ten
// answers finished 72 hours ago give a line such as "10 answers · 3d".
QString WaitingAttemptListModel::detailLine(const Outbox::Entry &entry, const QDateTime &now)
{
    return tr("%n answer(s)", nullptr, int(entry.answers.size())) + QStringLiteral(" · ")
           + ExamAttemptsScreenState::_formatRelativeDate(entry.finishedAt, now);
}

// An empty text stands for no sending at present. `held` is enough by itself, whatever the state,
// and sendWaiting() tests it again.
QString WaitingAttemptListModel::sendText(const Outbox::Entry &entry)
{
    if (entry.held || entry.state == Outbox::State::Sending)
        return QString(); // a page or a send has it now
    return entry.state == Outbox::State::Waiting ? tr("Send now") : tr("Send again");
}

QString WaitingAttemptListModel::spokenText(const Outbox::Entry &entry, const QDateTime &now)
{
    const QString title = entry.examTitle.isEmpty() ? tr("Untitled Exam") : entry.examTitle;
    // The three texts go into one arg() call, which fills all places in a single pass: a "%2"
    // inside a title or a refusal reason stays as it is.
    return tr("%1, not sent yet: %2. %n answer(s), finished %3.", nullptr, int(entry.answers.size()))
        .arg(title, statusLine(entry), spokenDate(ExamAttemptsScreenState::_formatRelativeDate(entry.finishedAt, now)));
}

// --- ExamAttemptsScreenState --------------------------------------------------

ExamAttemptsScreenState::ExamAttemptsScreenState(QObject *parent) : ScreenState(parent)
{
    // Listening: the body follows every notification of the provider. The
    // first frame shows what it holds already (the last visit's cards).
    if (AppContext *context = AppContext::current())
        m_provider = context->registry().lookup<ExamProvider>();
    // Either source may be missing, so the methods below test m_provider and m_outbox before using
    // them.
    if (m_provider) {
        m_model.reset(m_provider->attempts());
        connect(m_provider, &ExamProvider::changed, this, &ExamAttemptsScreenState::onProviderChanged);
    }
    if (AppContext *context = AppContext::current())
        m_outbox = &context->outbox();
    if (m_outbox) {
        m_waiting.reset(m_outbox->entries());
        connect(m_outbox, &Outbox::changed, this, [this] {
            m_waiting.reset(m_outbox->entries());
            Q_EMIT waitingChanged();
        });
        // One has reached the backend: its result is a normal attempt now.
        connect(m_outbox, &Outbox::attemptSent, this, [this] {
            // Tested when the signal arrives, not when it is connected: a screen that is no longer
            // shown starts no fetch.
            if (isShown() && m_provider)
                run(m_provider->fetchAttempts());
        });
    }
}

// The order of the tests matters. A load hides the list unless a stored copy stands in for it, and
// rows win over a failure: a refresh that fails with 5 cards in place still gives List, so Failed
// is left for an empty model.
ExamAttemptsScreenState::Body ExamAttemptsScreenState::body() const
{
    if (m_provider && m_provider->isLoading() && !m_provider->attemptsConnecting())
        return Loading;
    if (m_model.rowCount() > 0)
        return List;
    return m_provider && m_provider->attemptsFailed() ? Failed : Empty;
}

QString ExamAttemptsScreenState::failureTextOf(ExamProvider::AttemptsFailure failure)
{
    using Failure = ExamProvider::AttemptsFailure;
    // With no default, a compiler can warn when a new failure kind has no text here; the return
    // after the switch serves only a value outside the enum.
    switch (failure) {
    case Failure::None: return QString();
    case Failure::Unreachable: return tr("Check your connection and try again.");
    case Failure::Unreadable: return tr("The school's server sent an answer this app cannot read.");
    case Failure::ServerProblem: return tr("The school's server has a problem. Try again in a few minutes.");
    case Failure::SessionEnded: return tr("Your session has ended. Sign out and sign in again.");
    }
    return QString();
}

QString ExamAttemptsScreenState::failureText() const
{
    // m_provider needs no test of its own: body() gives Failed only when the provider is set.
    return body() == Failed ? failureTextOf(m_provider->attemptsFailure()) : QString();
}

QString ExamAttemptsScreenState::failureIcon() const
{
    using Failure = ExamProvider::AttemptsFailure;
    // Any body other than Failed is treated as None, so the icon is empty whenever failureText()
    // is.
    switch (body() == Failed ? m_provider->attemptsFailure() : Failure::None) {
    case Failure::None: return QString();
    case Failure::Unreachable: return QStringLiteral("cloud_off");
    case Failure::Unreadable: return QStringLiteral("report_problem");
    case Failure::ServerProblem: return QStringLiteral("dns");
    case Failure::SessionEnded: return QStringLiteral("lock");
    }
    return QString();
}

void ExamAttemptsScreenState::onProviderChanged()
{
    // A load's end, or its stored copy shown while it runs on: the history
    // to show is in place (while loading otherwise the list is not shown at all).
    if (m_provider && (!m_provider->isLoading() || m_provider->attemptsConnecting()))
        m_model.reset(m_provider->attempts());
    // Emitted even if the model was left alone, since the start of a load changes body() without
    // bringing rows. It comes after reset() because body() reads the row count.
    Q_EMIT bodyChanged();
}

void ExamAttemptsScreenState::initState()
{
    try {
        // The exceptions thrown here are caught at the end of this method, so a missing screen or
        // provider ends as a log line and does not reach the caller.
        if (!isShown())
            throw MessageError(QStringLiteral("the attempts screen is no longer shown"));
        AppContext *context = AppContext::current();
        ExamProvider *provider = context ? context->registry().lookup<ExamProvider>() : nullptr;
        if (!provider)
            throw MessageError(QStringLiteral("ExamProvider is not registered"));
        // Not awaited: the load belongs to the provider and lands there even
        // when the screen is left before it ends.
        run(provider->fetchAttempts());
        if (m_outbox)
            run(m_outbox->refresh());
    } catch (...) {
        logLine(lcExams(), QStringLiteral("❌ Failed to fetch attempts: ") + errorText(std::current_exception()));
    }
}

void ExamAttemptsScreenState::retry()
{
    // Pressing again while a load runs does nothing, so no second fetch is started from here.
    if (m_provider && !m_provider->isLoading())
        run(m_provider->fetchAttempts());
}

void ExamAttemptsScreenState::_handleBack()
{
    router().go(QStringLiteral("/home"));
}

void ExamAttemptsScreenState::openAttempt(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    // The QVariant carries a copy of the record, so the detail page keeps its attempt when this
    // list is loaded again.
    pushOnTop(QString::fromLatin1(kDetailScreen), {{QStringLiteral("attempt"), QVariant::fromValue(m_model.attempts().at(row))}});
}

void ExamAttemptsScreenState::sendWaiting(int row)
{
    if (!m_outbox || row < 0 || row >= m_waiting.rowCount() || m_waiting.entries().at(row).held)
        return;
    // The outbox is given the id, not the row, because an entry's row can change when the list is
    // read again.
    run(m_outbox->sendNow(m_waiting.entries().at(row).id));
}

void ExamAttemptsScreenState::removeWaiting(int row)
{
    const QString dialog = QString::fromLatin1(kRemoveDialog);
    // The dialog test makes a second press do nothing while the question is still open.
    if (!m_outbox || row < 0 || row >= m_waiting.rowCount() || isDialogOpen(dialog))
        return;
    const Outbox::Entry &entry = m_waiting.entries().at(row);
    // Never one in flight or held by an open exam page.
    if (!Outbox::removable(entry))
        return;
    // The id and title are copied into the coroutine's parameters: m_waiting may be reset while
    // the dialog is open, and `entry` would then refer to a replaced list.
    run(_removeWaiting(entry.id, entry.examTitle));
}

QCoro::Task<void> ExamAttemptsScreenState::_removeWaiting(qint64 id, QString title)
{
    QPointer<ScreenState> self(this);
    QVariantMap properties;
    properties.insert(QStringLiteral("message"), removeQuestion(title));
    const std::optional<int> closed = co_await showDialog(QString::fromLatin1(kRemoveDialog), properties);
    // 0: "Cancel", 1: "Remove".
    if (!closed || *closed != 1 || !stillShown(self))
        co_return;
    // The outbox is reached through the checked `self`, and its own QPointer covers the case that
    // it has been destroyed meanwhile; then nothing is removed.
    if (QPointer<Outbox> outbox = static_cast<ExamAttemptsScreenState *>(self.data())->m_outbox)
        co_await outbox->remove(id);
}

QString ExamAttemptsScreenState::removeQuestion(const QString &title)
{
    return tr("Your answers to \"%1\" will be deleted from this device and not sent.")
        .arg(title.isEmpty() ? tr("Untitled Exam") : title);
}

// The "%1d", "Today • %1" and "Yesterday • %1" forms and the "-" are matched again by
// spokenDate(); a change to one of them here has to be made there too.
QString ExamAttemptsScreenState::_formatRelativeDate(const QDateTime &date, const QDateTime &now)
{
    if (!date.isValid() || !now.isValid())
        return QStringLiteral("-");
    const QDateTime local = date.toLocalTime();
    // msecsTo() compares moments, so the zone has no influence on the elapsed time; the local form
    // matters only for the hour and date written out.
    const qint64 elapsedMs = local.msecsTo(now);
    const qint64 days = elapsedMs / kDayMs; // whole 24-hour periods, toward zero
    QString line;
    // 30 hours give days = 1, "Yesterday" with the time. 60 hours give days = 2, but 2.5 is
    // rounded, so the line is "3d"; 6.5 days likewise read "7d", and from 7 full days on the
    // calendar date is used. A date 5 hours ahead is cut to 0 and counts as "Today"; only a full
    // day or more ahead is negative and reads "now".
    if (days == 0)
        line = tr("Today • %1").arg(usEnglish().toString(local.time(), QStringLiteral("HH:mm")));
    else if (days == 1)
        line = tr("Yesterday • %1").arg(usEnglish().toString(local.time(), QStringLiteral("HH:mm")));
    else if (days >= 2 && days <= 6)
        line = tr("%1d").arg(std::llround(double(elapsedMs) / double(kDayMs))); // halves away from zero
    else if (days < 0)
        line = tr("now");
    else
        line = usEnglish().toString(local.date(), QStringLiteral("MMM d, yyyy"));
    return line.isEmpty() ? QStringLiteral("-") : line;
}

QString ExamAttemptsScreenState::_formatRelativeDate(const QDateTime &date) const
{
    return _formatRelativeDate(date, QDateTime::currentDateTime());
}

} // namespace qorvan
