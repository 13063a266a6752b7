#pragma once

#include <vector>

#include "server/app/RpcClassObjects.h"

// The classes the server offers its clients, in the order it registers them: the
// clipboard and the locator as one instance shared by all; connections, the units
// and the blocks they are made of one per request.
std::vector<RpcClassObjects::Entry> ServerClassEntries();
