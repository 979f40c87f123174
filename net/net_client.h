// The network client (placeholder until the UDP client lands).
#pragma once

struct NetClient;

extern NetClient* netClient;  // the single client; null when none

NetClient* StartNetClient();
void StopNetClient(NetClient* client);
