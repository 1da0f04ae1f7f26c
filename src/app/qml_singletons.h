#pragma once

#include "app/app_context.h"
#include "providers/auth_provider.h"
#include "providers/exam_provider.h"
#include "providers/tutorial_provider.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorvan {

// The shared state objects as QML singletons of the Qorvan module, declared
// here so that the objects themselves know nothing of QML or of the context:
// each create() hands out the current run's object from the registry (made on
// first lookup), owned by C++.

// Their common base, so that QML knows the properties they inherit (isLoading).
struct SharedStateForeign
{
    Q_GADGET
    QML_FOREIGN(qorvan::SharedState)
    QML_ANONYMOUS
};

struct AuthProviderForeign
{
    Q_GADGET
    QML_FOREIGN(qorvan::AuthProvider)
    QML_NAMED_ELEMENT(AuthProvider)
    QML_SINGLETON
public:
    static AuthProvider *create(QQmlEngine *, QJSEngine *) { return qmlSingletonFromRegistry<AuthProvider>(); }
};

struct TutorialProviderForeign
{
    Q_GADGET
    QML_FOREIGN(qorvan::TutorialProvider)
    QML_NAMED_ELEMENT(TutorialProvider)
    QML_SINGLETON
public:
    static TutorialProvider *create(QQmlEngine *, QJSEngine *) { return qmlSingletonFromRegistry<TutorialProvider>(); }
};

struct ExamProviderForeign
{
    Q_GADGET
    QML_FOREIGN(qorvan::ExamProvider)
    QML_NAMED_ELEMENT(ExamProvider)
    QML_SINGLETON
public:
    static ExamProvider *create(QQmlEngine *, QJSEngine *) { return qmlSingletonFromRegistry<ExamProvider>(); }
};

// Not a registry entry: the practice deck is the context's, made on first use.
struct PracticeProviderForeign
{
    Q_GADGET
    QML_FOREIGN(qorvan::PracticeProvider)
    QML_NAMED_ELEMENT(PracticeProvider)
    QML_SINGLETON
public:
    static PracticeProvider *create(QQmlEngine *, QJSEngine *) { return qmlSingletonFromContext(&AppContext::current()->practice()); }
};

} // namespace qorvan
