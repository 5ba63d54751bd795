#pragma once
// The start-up hook for the help. The manual opens in the desktop's browser
// on demand, so nothing needs registering with the system at start-up.
namespace velloq::helpUtilities {

void helpUtilitiesInitialize();

} // namespace velloq::helpUtilities
