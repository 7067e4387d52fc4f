#pragma once
// Drives many game clients against one bingo-cloud: rooms whose creators publish the drawn numbers,
// members listening to the room and its members, and simultaneous prize claims.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadgen {

struct LoadSettings {
    std::vector<std::string> urls; ///< empty: start the bingo-cloud binary on a free loopback port;
                                   ///< several: nodes on one database, player i on node i mod n
    std::string serverBinary;      ///< used when url is empty
    int serverPid = 0;             ///< with url: the server's process, for memory and CPU figures
    int players = 1000;
    int roomSize = 10;
    int intervalMs = 500; ///< between two balls of one room
    int balls = 20;       ///< balls drawn per room
    int claimers = 3;     ///< members of each room who claim the same prize at once
    int ioThreads = 8;
    int maxSeconds = 300; ///< the whole run stops by then, finished or not
};

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t count = 0;
};

struct LoadReport {
    bool completed = false;
    std::string failure;
    int players = 0, rooms = 0;
    double connectSeconds = 0;
    Percentiles fanoutFromWrite;  ///< ms, write sent -> last listener's snapshot
    Percentiles fanoutFromAck;    ///< ms, write acknowledged -> last listener's snapshot (0 when it came first)
    std::size_t writesMissed = 0; ///< balls some listener never saw
    double commitsPerSecond = 0;
    Percentiles claimLatency;   ///< ms, claim started -> its outcome
    Percentiles claimFirstRead; ///< ms, claim started -> the answer to its first read (the rest is commit and retry)
    Percentiles claimWinners;   ///< ms, claim started -> its outcome, the claims that won
    Percentiles claimLosers;    ///< the claims that lost: a refused commit, or a read of the taken prize
    double claimCommitP50Ms = -1, claimCommitP99Ms = -1; ///< the server's commit latency over the claims
    int claimWins = 0, claimLosses = 0, claimErrors = 0;
    int roomsWithOneWinner = 0;
    double serverRssPerConnectionKiB = -1;      ///< signed in and connected, nothing else
    double serverRssPerListeningPlayerKiB = -1; ///< plus a member document and two listeners
    double serverCpuPercent = -1;               ///< of one core, over the draw and claim phases
    double ownCpuPercent = -1;                  ///< this load generator's, over the same phases
    double loadAverage = -1;                    ///< the machine's one-minute load average at the end
    double serverRssMiB = -1;
};

/// User plus system CPU ticks a process has used so far, from /proc.
std::optional<long long> CpuTicks(int pid);

/// Runs one bounded load test; the report says whether every check held.
LoadReport RunLoad(const LoadSettings& settings);

std::string FormatReport(const LoadSettings& settings, const LoadReport& report);

} // namespace loadgen
