// The page's cloud client (web build only). A page has one thread and no Asio I/O, so this
// client answers every call as a client without a cloud address does on the desktop: sign-in,
// reads from the server, transactions, files and push fail as unavailable; this device's own
// writes show in the local cache (and in reads and listeners from it) and stay pending. Every
// result goes through ClientOptions::post, never inline, as on the desktop. The browser
// WebSocket (BrowserSocket) is what a connecting page client will use.
#include <spdlog/spdlog.h>

#include <cassert>
#include <map>

#include "cloud/client/Client.h"
#include "cloud/client/ClientShared.h"
#include "cloud/client/DocumentCache.h"
#include "cloud/client/HouseAds.h"
#include "cloud/client/ImageLoader.h"
#include "cloud/protocol/Path.h"

namespace cloud {

// ---- pictures ------------------------------------------------------------------------------

struct ImageLoader::State {
    ImageLoaderOptions options;
};

ImageLoader::ImageLoader(ImageLoaderOptions options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::Load(const std::string& url, std::function<void(Result<ImagePtr>)> done) {
    m_state->options.post([url, done = std::move(done)] {
        done(Result<ImagePtr>(Unavailable("the page loads no pictures from the network yet: " + url)));
    });
}

void ImageLoader::Drop(const std::string&) {}

ImageLoader::Stats ImageLoader::GetStats() const { return {}; }

// ---- house ads -----------------------------------------------------------------------------

struct HouseAds::Impl {
    HouseAdsOptions options;
};

HouseAds::HouseAds(HouseAdsOptions options) : m_impl(std::make_unique<Impl>()) {
    assert(options.post && "HouseAdsOptions::post is required");
    m_impl->options = std::move(options);
}

HouseAds::~HouseAds() = default;

void HouseAds::Fetch(const std::string& unitId, const std::string&, std::function<void(Result<HouseAd>)> done) {
    m_impl->options.post([unitId, done = std::move(done)] {
        done(Result<HouseAd>(Unavailable("the page has no ad server connection (unit " + unitId + ")")));
    });
}

void HouseAds::Report(const HouseAd&, const std::string&) {}

// ---- the client ----------------------------------------------------------------------------

struct Client::OwnIo {};

struct Client::Impl {
    ClientOptions options;
    DocumentCache cache;
    struct Listener {
        bool isQuery = false;
        std::string docPath;
        Query query;
        std::function<void(Result<DocumentSnapshot>)> onDoc;
        std::function<void(Result<QuerySnapshot>)> onQuery;
        std::vector<Document> lastDocs;
    };
    std::map<ListenerId, Listener> listeners;
    ListenerId nextListenerId = 1;
    std::size_t pendingWrites = 0;
    FetchResult lastFetch;
    std::function<void(ConnectionState)> connectionHandler;

    template <typename Fn, typename Arg>
    void Deliver(Fn done, Arg result) {
        if (done)
            options.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }

    // A listener sees this device's writes: its document or query again, from the cache. Each
    // call goes through post and checks that the listener still exists when it runs.
    void Notify(ListenerId id) {
        options.post([this, id, alive = std::weak_ptr<Impl>(self)] {
            if (alive.expired())
                return;
            auto it = listeners.find(id);
            if (it == listeners.end())
                return;
            Listener& l = it->second;
            if (l.isQuery) {
                auto docs = cache.Evaluate(l.query);
                if (!docs)
                    return;
                QuerySnapshot snap;
                snap.changes = DiffResults(l.lastDocs, *docs);
                snap.docs = *docs;
                snap.fromCache = true;
                l.lastDocs = *docs;
                l.onQuery(std::move(snap));
            } else if (auto doc = cache.Find(l.docPath)) {
                l.onDoc(DocumentSnapshot{*doc, true});
            }
        });
    }

    void Wrote(const std::string& path) {
        ++pendingWrites;
        const std::string collection = ParentCollection(path);
        for (auto& [id, l] : listeners)
            if (l.isQuery ? l.query.collection == collection : l.docPath == path)
                Notify(id);
    }

    std::weak_ptr<Impl> self;
};

Client::Client(ClientOptions options) {
    assert(options.post && "ClientOptions::post is required");
    if (!options.url.empty())
        spdlog::warn("cloud: the page's client does not connect yet; '{}' stays unused (offline)", options.url);
    m_impl = std::make_shared<Impl>();
    m_impl->self = m_impl;
    m_impl->options = std::move(options);
    ImageLoaderOptions imageOptions;
    imageOptions.post = m_impl->options.post;
    m_images = std::make_unique<ImageLoader>(std::move(imageOptions));
}

Client::~Client() = default;

void Client::SignInAnonymously(std::function<void(Result<std::string>)> done) {
    m_impl->Deliver(std::move(done), Result<std::string>(Unavailable("no cloud address (offline)")));
}

std::string Client::CurrentUserId() const { return {}; }

void Client::Set(const std::string& path, Map fields, SetMode mode, std::function<void(Status)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), ok);
    m_impl->cache.ApplySet(path, fields, mode == SetMode::Merge);
    m_impl->Wrote(path);
}

void Client::Update(const std::string& path, Map fields, std::function<void(Status)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), ok);
    m_impl->cache.ApplyUpdate(path, fields);
    m_impl->Wrote(path);
}

void Client::Delete(const std::string& path, std::function<void(Status)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), ok);
    m_impl->cache.ApplyDelete(path);
    m_impl->Wrote(path);
}

void Client::Get(const std::string& path, std::function<void(Result<DocumentSnapshot>)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), Result<DocumentSnapshot>(ok.Err()));
    if (auto doc = m_impl->cache.Find(path))
        return m_impl->Deliver(std::move(done), Result<DocumentSnapshot>(DocumentSnapshot{*doc, true}));
    m_impl->Deliver(std::move(done), Result<DocumentSnapshot>(Unavailable("offline")));
}

void Client::RunQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> done) {
    if (auto p = ParseCollectionPath(query.collection); !p)
        return m_impl->Deliver(std::move(done), Result<QuerySnapshot>(p.Err()));
    auto docs = m_impl->cache.Evaluate(query);
    if (!docs)
        return m_impl->Deliver(std::move(done), Result<QuerySnapshot>(Unavailable("offline")));
    QuerySnapshot snap;
    snap.docs = std::move(*docs);
    snap.fromCache = true;
    m_impl->Deliver(std::move(done), Result<QuerySnapshot>(std::move(snap)));
}

ListenerId Client::ListenDocument(const std::string& path, std::function<void(Result<DocumentSnapshot>)> onSnapshot) {
    const ListenerId id = m_impl->nextListenerId++;
    if (auto ok = CheckPath(path); !ok) {
        m_impl->Deliver(std::move(onSnapshot), Result<DocumentSnapshot>(ok.Err()));
        return id;
    }
    Impl::Listener l;
    l.docPath = path;
    l.onDoc = std::move(onSnapshot);
    m_impl->listeners.emplace(id, std::move(l));
    // Offline: the last known state first, so the screen has something to show.
    m_impl->Notify(id);
    return id;
}

ListenerId Client::ListenQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> onSnapshot) {
    const ListenerId id = m_impl->nextListenerId++;
    if (auto p = ParseCollectionPath(query.collection); !p) {
        m_impl->Deliver(std::move(onSnapshot), Result<QuerySnapshot>(p.Err()));
        return id;
    }
    Impl::Listener l;
    l.isQuery = true;
    l.query = query;
    l.onQuery = std::move(onSnapshot);
    m_impl->listeners.emplace(id, std::move(l));
    m_impl->Notify(id);
    return id;
}

void Client::StopListening(ListenerId id) { m_impl->listeners.erase(id); }

void Client::RunTransaction(TransactionFunction, std::function<void(Result<Value>)> done) {
    m_impl->Deliver(std::move(done), Result<Value>(Unavailable("a transaction needs a connection")));
}

void Client::Upload(const std::string&, std::string, const std::string&, std::function<void(Result<ObjectInfo>)> done) {
    m_impl->Deliver(std::move(done), Result<ObjectInfo>(Unavailable("offline")));
}

std::string Client::DownloadUrl(const std::string&) const { return {}; }

void Client::Download(const std::string&, std::function<void(Result<std::string>)> done) {
    m_impl->Deliver(std::move(done), Result<std::string>(Unavailable("offline")));
}

ImageLoader& Client::Images() { return *m_images; }

void Client::FetchAndActivate(std::function<void(FetchResult)> done) {
    m_impl->lastFetch = FetchResult{FetchStatus::Failure, "error", false};
    m_impl->Deliver(std::move(done), m_impl->lastFetch);
}

RemoteValue Client::GetValue(const std::string&) const { return {}; }

FetchResult Client::LastFetch() const { return m_impl->lastFetch; }

void Client::LogEvent(const std::string& name, Map, const std::string&) {
    if (!name.empty())
        ++m_impl->pendingWrites;
}

void Client::GetToken(std::function<void(Result<std::string>)> done) {
    m_impl->Deliver(std::move(done), Result<std::string>(Unavailable("offline")));
}

void Client::SetMessageHandler(std::function<void(PushMessage)>) {}

ConnectionState Client::GetConnectionState() const { return ConnectionState::Offline; }

void Client::SetConnectionHandler(std::function<void(ConnectionState)> handler) {
    m_impl->connectionHandler = std::move(handler);
}

void Client::DropConnection() {}

std::size_t Client::PendingWrites() const { return m_impl->pendingWrites; }

} // namespace cloud
