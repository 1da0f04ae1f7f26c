#pragma once

#include "models/tutorial.h"
#include "screens/screen_state.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

class TutorialProvider;

// The rows of the tutorial list: TutorialProvider's tutorials, in its order,
// read again whenever it notifies.
class TutorialListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the rows of the tutorial list screen")
public:
    // DownloadedRole: the row's document is on this device (in the cache).
    enum Role { TitleRole = Qt::UserRole + 1, CategoryNameRole, DescriptionRole, DownloadedRole };

    // `baseUrl`: the backend's, against which relative document URLs resolve.
    TutorialListModel(TutorialProvider *provider, QString baseUrl, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Looks at the cache again (a document may have been downloaded since).
    void refreshDownloaded();

private:
    QPointer<TutorialProvider> m_provider;
    QList<DrivingTutorial> m_rows;
    QString m_baseUrl;
};

// The tutorial list's state. It holds nothing of its own: the rows, the
// spinner and the empty state follow TutorialProvider.
class TutorialListScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qorvan::TutorialListModel *tutorials READ tutorials CONSTANT)
public:
    static constexpr auto kPdfNotFoundDialog = "pdfNotFoundDialog";

    explicit TutorialListScreenState(QObject *parent = nullptr);

    TutorialListModel *tutorials() const { return m_model; }

    // After the first frame: the list, unless the provider already holds one.
    Q_INVOKABLE void initState();
    // Pull-to-refresh, "Retry", F5 / Ctrl+R: a forced fetch, not awaited.
    Q_INVOKABLE void refresh();
    // A tap on a row: the document, or the "PDF Not Found" alert.
    Q_INVOKABLE void openTutorial(int row);
    // The bar's back button: the hub, whichever way this screen was reached.
    Q_INVOKABLE void goHome();

private:
    TutorialProvider *m_provider;
    TutorialListModel *m_model;
};

} // namespace qorvan
