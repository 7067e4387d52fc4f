#pragma once
// One running game per data folder. The first game owns a local (Unix domain) socket in its data
// folder; a second launch on the same folder hands its link over that socket and exits, and the
// running game receives the link as if the system had delivered it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class SingleInstance {
public:
    /// What a second launch sends: its link, or an empty text to ask the running game to show
    /// itself. Called on the listener's own thread.
    using Handler = std::function<void(const std::string& link)>;

    enum class Outcome {
        Owner,     ///< this process is the running game: it listens
        HandedOver ///< another game runs on this folder and took the message
    };

    /// Becomes the folder's running game, or hands `link` to the one already running. A socket
    /// left by a game that died is replaced. Never throws; a socket that cannot be made at all
    /// leaves the game running alone (logged).
    static std::unique_ptr<SingleInstance> Acquire(const std::filesystem::path& dataDir, const std::string& link,
                                                   Handler handler, Outcome& outcome);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// The socket's path (under the data folder, or the runtime folder when that path is too long).
    const std::filesystem::path& SocketPath() const { return m_path; }

    /// Longest message a launch may send (a link is far shorter).
    static constexpr std::size_t kMaxMessage = 4096;

private:
    SingleInstance(int fd, std::filesystem::path path, Handler handler);
    void Serve();

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::filesystem::path m_path;
    Handler m_handler;
    struct Thread;
    std::unique_ptr<Thread> m_thread;
};

} // namespace platform
