// Two colluding players farming wins on a relay: the way to count wins
// without playing that the relay must not reward.
//
//   kraterra-win-farm --relay ADDR:PORT --matches N [--winner NAME] [--loser NAME]
//
// One socket per player on 127.0.0.1. For each of N matches the loser hosts
// a room, the winner joins it (each with the address token and the protocol
// version, as the game does), both send one MISSILE_SPAWN with their session
// prefix, the winner claims WIN and the loser confirms LOSE at once; once
// the relay's WIN_ACK arrives both leave. A third socket hosts a room of its
// own to read the leaderboard at the end. Prints
//
//   [Farm] 20 matches in 1.93 s (621.8 per minute); counted wins of alice: 3
//
// and exits 0; 1 when the relay stopped answering. IPv4 only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipv4_endpoint.h"
#include "net/protocol.h"

namespace {

constexpr int AnswerTimeoutMs = 2000;

struct Player {
    int fd = -1;
    std::string name;
    std::string secret;    // hex digits from WAITING or ROOM_JOINED; "" before
    uint32_t serial = 0;   // request number of the player's current search
};

sockaddr_in relay = {};

bool Open(Player* player, const std::string& name) {
    player->name = name;
    player->fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    return player->fd >= 0 && bind(player->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

void SendRaw(const Player& player, const std::string& text) {
    sendto(player.fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
}

// With the session prefix once the player has a secret.
void Send(const Player& player, const std::string& text) {
    SendRaw(player, player.secret.empty() ? text : SessionMarker + player.secret + " " + text);
}

// The next datagram from the relay; "" after AnswerTimeoutMs.
std::string Receive(const Player& player) {
    pollfd waitFor = {player.fd, POLLIN, 0};
    if (poll(&waitFor, 1, AnswerTimeoutMs) <= 0) {
        return "";
    }
    char buffer[2048];
    const ssize_t got = recv(player.fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// The next datagram starting with word (others are skipped); "" after a silence.
std::string Expect(const Player& player, const std::string& word) {
    for (std::string text = Receive(player); !text.empty(); text = Receive(player)) {
        if (text.compare(0, word.size(), word) == 0) {
            return text;
        }
    }
    return "";
}

// HOST or JOIN through the token exchange; the answer's last word is the secret.
bool Request(Player* player, const std::string& kind, const std::string& room, const char* answer) {
    ++player->serial;
    const std::string words = kind + " " + room + " " + player->name + " ";
    const std::string tail = " " + std::to_string(player->serial) + " " + std::to_string(ProtocolVersion);
    SendRaw(*player, words + "000000000000" + tail);
    const std::string token = Expect(*player, "TOKEN ");
    if (token.empty()) {
        return false;
    }
    SendRaw(*player, words + token.substr(6) + tail);
    const std::string reply = Expect(*player, answer);
    if (reply.empty()) {
        return false;
    }
    player->secret = reply.substr(reply.rfind(' ') + 1);
    return true;
}

bool Farm(Player* winner, Player* loser, int match) {
    const std::string room = "FARM" + std::to_string(match);
    if (!Request(loser, "HOST", room, "WAITING ") || !Request(winner, "JOIN", room, "ROOM_JOINED ") ||
        Expect(*loser, "ROOM_JOINED ").empty()) {
        return false;
    }
    const std::string shot = "MISSILE_SPAWN 1.000000 2.000000 3.000000 4.000000 0 ACK_ID:SPAWN_1";
    Send(*loser, shot);
    Send(*winner, shot);
    Send(*winner, "WIN");
    if (Expect(*loser, "WIN").empty()) {
        return false;
    }
    Send(*loser, "LOSE");
    const bool settled = !Expect(*winner, "WIN_ACK").empty() && !Expect(*loser, "WIN_ACK").empty();
    Send(*winner, "LEAVE " + room);
    Send(*loser, "LEAVE " + room);
    winner->secret.clear();
    loser->secret.clear();
    return settled;
}

// The winner's row of the leaderboard, read through a room of the reader's own.
int CountedWins(Player* reader, const std::string& name) {
    if (!Request(reader, "HOST", "FARMBOARD", "WAITING ")) {
        return -1;
    }
    Send(*reader, "LEADERBOARD_REQUEST");
    const std::string board = Expect(*reader, "LEADERBOARD_DATA");
    const std::string key = name + ":";
    size_t at = board.find(key);
    while (at != std::string::npos && at > 0 && board[at - 1] != ' ' && board[at - 1] != '|') {
        at = board.find(key, at + 1);
    }
    return at == std::string::npos ? 0 : std::atoi(board.c_str() + at + key.size());
}

}  // namespace

int main(int argc, char** argv) {
    int matches = 0;
    std::string winnerName = "alice";
    std::string loserName = "bob";
    bool haveRelay = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--relay") {
            haveRelay = ParseEndpoint(argv[i + 1], &relay);
        } else if (option == "--matches") {
            matches = std::atoi(argv[i + 1]);
        } else if (option == "--winner") {
            winnerName = argv[i + 1];
        } else if (option == "--loser") {
            loserName = argv[i + 1];
        }
    }
    if (!haveRelay || matches < 1) {
        std::fprintf(stderr, "usage: kraterra-win-farm --relay ADDR:PORT --matches N [--winner NAME] [--loser NAME]\n");
        return 2;
    }
    Player winner, loser, reader;
    if (!Open(&winner, winnerName) || !Open(&loser, loserName) || !Open(&reader, "farmboard")) {
        std::fprintf(stderr, "kraterra-win-farm: cannot open the sockets\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int match = 0; match < matches; ++match) {
        if (!Farm(&winner, &loser, match)) {
            std::printf("[Farm] the relay stopped answering in match %d\n", match + 1);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int counted = CountedWins(&reader, winnerName);
    std::printf("[Farm] %d matches in %.2f s (%.1f per minute); counted wins of %s: %d\n", matches, seconds,
                matches * 60.0 / seconds, winnerName.c_str(), counted);
    std::fflush(stdout);
    return counted < 0 ? 1 : 0;
}
