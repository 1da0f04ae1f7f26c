/*
 * Turns the tutorials a provider holds into rows for a list view, and a tap on a row into the PDF
 * page or a dialog. The screen state asks the provider to fetch; when the provider notifies, the
 * model copies its list and tells the view which rows changed. Whether a document is on the device
 * is not kept in the rows but looked up on each read of that role, so coming back to the screen
 * has to announce it afresh.
 */
#include "screens/tutorials/tutorial_list_screen.h"

#include "app/app_context.h"
#include "app/router.h"
#include "providers/tutorial_provider.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "services/document_cache.h"

namespace qorvan {

TutorialListModel::TutorialListModel(TutorialProvider *provider, QString baseUrl, QObject *parent)
    : QAbstractListModel(parent)
    , m_provider(provider)
    , m_rows(provider->tutorials())
    , m_baseUrl(std::move(baseUrl))
{
    // The provider is held weakly: if it has gone, the model falls back to an empty list.
    connect(provider, &TutorialProvider::changed, this, [this] {
        QList<DrivingTutorial> rows = m_provider ? m_provider->tutorials() : QList<DrivingTutorial>();
        // In place, not reset: fresh rows over a stored copy keep the view
        // where it was scrolled to.
        const qsizetype before = m_rows.size();
        const qsizetype after = rows.size();
        // Past this point both counts are at least 1, which the row ranges below rely on.
        if (before == 0 || after == 0) {
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            return;
        }
        // Only the counts are compared: going from 5 rows to 3 announces rows 3 to 4 as removed,
        // wherever in the list the tutorials really went. m_rows has to change between the begin
        // and end calls, so that rowCount() agrees with what the view has been told.
        if (after < before) {
            beginRemoveRows(QModelIndex(), int(after), int(before - 1));
            m_rows = std::move(rows);
            endRemoveRows();
        } else if (after > before) {
            beginInsertRows(QModelIndex(), int(before), int(after - 1));
            m_rows = std::move(rows);
            endInsertRows();
        } else {
            m_rows = std::move(rows);
        }
        // The rows both lists share may now hold other tutorials, so they are all read again: from
        // 5 rows to 3, rows 0 to 2.
        if (const qsizetype common = qMin(before, after); common > 0)
            Q_EMIT dataChanged(index(0), index(int(common - 1)));
    });
}

int TutorialListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row asked for children of its own has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TutorialListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DrivingTutorial &tutorial = m_rows.at(index.row());
    switch (role) {
    case TitleRole: return tutorial.title();
    case CategoryNameRole: return tutorial.categoryName();
    case DescriptionRole: return tutorial.description().value_or(QString());
    // Asked only for the rows in view: a look at the file system each.
    case DownloadedRole: return document_cache::isCached(tutorial.pdfUrl().value_or(QString()), m_baseUrl);
    default: return {};
    }
}

QHash<int, QByteArray> TutorialListModel::roleNames() const
{
    return {{TitleRole, "title"}, {CategoryNameRole, "categoryName"}, {DescriptionRole, "description"}, {DownloadedRole, "downloaded"}};
}

void TutorialListModel::refreshDownloaded()
{
    // An empty list has no valid first or last index to announce.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {DownloadedRole});
}

TutorialListScreenState::TutorialListScreenState(QObject *parent)
    : ScreenState(parent)
    , m_provider(AppContext::current()->registry().lookup<TutorialProvider>())
    , m_model(new TutorialListModel(m_provider, AppContext::current()->api().baseUrl().toString(), this))
{
    // Back from a document, which may just have been downloaded.
    connect(&router(), &Router::stackChanged, this, [this] {
        // The stack also changes when a page is pushed over this one; the file system is then left
        // alone.
        if (isOnTop())
            m_model->refreshDownloaded();
    });
}


void TutorialListScreenState::initState()
{
    run(m_provider->fetchTutorials());
}

void TutorialListScreenState::refresh()
{
    run(m_provider->refreshTutorials());
}

void TutorialListScreenState::openTutorial(int row)
{
    const QList<DrivingTutorial> &tutorials = m_provider->tutorials();
    // Only from the page on top: a second press while the document slides in
    // opens nothing more.
    if (row < 0 || row >= tutorials.size() || !isOnTop())
        return;
    const DrivingTutorial &tutorial = tutorials.at(row);
    // A missing URL and an empty one are treated alike: both end in the dialog.
    if (tutorial.pdfUrl() && !tutorial.pdfUrl()->isEmpty()) {
        // A document in the cache opens while its page is made.
        PdfViewerPageState::openCachedAhead(tutorial);
        pushOnTop(QStringLiteral("TutorialViewScreen"), {{QStringLiteral("tutorial"), QVariant::fromValue(tutorial)}});
        return;
    }
    openDialog(QString::fromLatin1(kPdfNotFoundDialog),
               {{QStringLiteral("message"), tr("The PDF file for \"%1\" is not available.").arg(tutorial.title())}});
}

void TutorialListScreenState::goHome()
{
    router().go(QStringLiteral("/home"));
}

} // namespace qorvan
