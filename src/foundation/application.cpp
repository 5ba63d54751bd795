#include "foundation/application.h"

namespace velloq {
namespace {
Application* installed = nullptr;
}

Application* App()
{
    return installed;
}

void setApp(Application* application)
{
    installed = application;
}

} // namespace velloq
