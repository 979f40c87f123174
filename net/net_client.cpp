#include "net/net_client.h"

struct NetClient {
    int unused = 0;
};

NetClient* netClient = nullptr;

NetClient* StartNetClient() { return new NetClient; }

void StopNetClient(NetClient* client) {
    delete client;
    if (netClient == client) {
        netClient = nullptr;
    }
}
