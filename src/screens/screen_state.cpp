#include "screens/screen_state.h"

#include "app/app_context.h"
#include "app/router.h"

namespace qorvan {

ScreenState::ScreenState(QObject *parent) : QObject(parent)
{
    // A view is made while the router announces its page: by then the page is
    // on top of the stack.
    const auto &stack = router().stack();
    m_page = stack.isEmpty() ? 0 : stack.last().id;
}

bool ScreenState::isShown() const
{
    AppContext *context = AppContext::current();
    return context && context->router().hasPage(m_page);
}

Router &ScreenState::router() const
{
    return AppContext::current()->router();
}

} // namespace qorvan
