/*
 * Runs an online bingo room as documents in a cloud store: a room is one document, and its members
 * are documents in a collection below it. Creating or joining a room sets the role in GameManager
 * and the current code in the object, and later writes, listeners and prize claims build their
 * paths from such a code. Calls return at once and report through callbacks, which look up the
 * client and Instance again because either may have changed meanwhile. A room code must be set
 * before a member can be added, the game started or a prize claimed. Leaving deletes the documents
 * first and clears the code last.
 */
#include "online/rooms/Ctrl_PartidaOnline.h"

#include "cloud/client/Client.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "services/CloudServicesManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <random>

// Set by Awake and cleared by OnDestroy. Cloud callbacks can arrive after the object has gone, so
// they test it before touching the room state.
Ctrl_PartidaOnline* Ctrl_PartidaOnline::Instance = nullptr;

namespace {
int32_t g_subidasRanking = 0;
// An empty id means that no player is known yet; Conectado then reports false and no room is
// created.
std::string g_idUsuario;
// When set, this client takes precedence over the one held by CloudServicesManager.
cloud::Client* g_cliente = nullptr;
// While true, Cliente() returns null even if a client has been set, so room operations take their
// offline path.
bool g_desconectado = false;
// Codes to hand out before random ones, oldest first; SiguienteCodigo removes each as it is used.
std::deque<std::string> g_codigosForzados;

constexpr const char* kSalas = "salas";
constexpr const char* kSimbolos = "0123456789abcdefghijklmnopqrstuvwxyz";
// The prize kinds an online room offers, by the names of their fields.
constexpr const char* kPremios[] = {"line", "column", "diagonal", "corners", "outline", "bingo"};

// The three helpers nest. With code "ab12" and player "u7" they give "salas/ab12",
// "salas/ab12/usuarios" and "salas/ab12/usuarios/u7". Readers and writers must share them, or a
// listener would watch another document than the one written.
std::string RutaSala(const std::string& codigo) { return std::string(kSalas) + "/" + codigo; }
std::string RutaUsuarios(const std::string& codigo) { return RutaSala(codigo) + "/usuarios"; }
std::string RutaUsuario(const std::string& codigo, const std::string& id) { return RutaUsuarios(codigo) + "/" + id; }

// Microseconds since the system clock's epoch, so one second later is a value larger by 1,000,000.
// The wall clock is used because the stamps are stored and compared across runs, which a steady
// clock would not allow.
cloud::Timestamp Ahora() {
    using namespace std::chrono;
    return {duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()};
}

std::string NombreJugador(std::string_view fallback) { return GetPref(PrefsKeys::nombre, fallback); }

// A stored integer is used only when it fits in 32 bits; a whole double (a number written by a
// client that only knows doubles) counts as an integer.
std::optional<int32_t> Entero(const cloud::Value& v) {
    int64_t n = 0;
    if (v.IsInt()) {
        n = v.AsInt();
    } else if (v.IsDouble()) {
        const double d = v.AsDouble();
        // The range test comes before the cast because converting a double outside the int64_t
        // range is undefined. It is written as a negation so that NaN, which fails both
        // comparisons, is refused too. The last test drops fractions: 5.0 becomes 5, while 5.5
        // truncates to 5, differs from the original and gives nullopt.
        if (!(d >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
              d <= static_cast<double>(std::numeric_limits<int32_t>::max())) ||
            d != static_cast<double>(static_cast<int64_t>(d)))
            return std::nullopt;
        n = static_cast<int64_t>(d);
    } else {
        return std::nullopt;
    }
    // This matters for the IsInt branch, where a 64-bit value such as 3,000,000,000 would
    // otherwise be cut down to a wrong 32-bit number.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(n);
}

// The pointer refers into `campos`, so it is valid only while that map lives and the entry stays
// in it. Null means the field is absent.
const cloud::Value* Campo(const cloud::Map& campos, const char* nombre) {
    auto it = campos.find(nombre);
    return it == campos.end() ? nullptr : &it->second;
}

// Reads one field into `out` when it holds the kind `Leer` accepts (which also converts it).
template <typename T, typename Conversion>
bool Leer(const cloud::Map& campos, const char* nombre, T& out, Conversion conversion) {
    const cloud::Value* v = Campo(campos, nombre);
    if (!v)
        return false;
    std::optional<T> valor = conversion(*v);
    if (!valor)
        return false;
    // Assigned only after the conversion succeeds, so a missing field or one of the wrong kind
    // leaves `out` as it was.
    out = std::move(*valor);
    return true;
}

bool Texto(const cloud::Map& campos, const char* nombre, std::string& out) {
    return Leer(campos, nombre, out,
                [](const cloud::Value& v) { return v.IsString() ? std::optional(v.AsString()) : std::nullopt; });
}

bool Booleano(const cloud::Map& campos, const char* nombre, bool& out) {
    return Leer(campos, nombre, out,
                [](const cloud::Value& v) { return v.IsBool() ? std::optional(v.AsBool()) : std::nullopt; });
}

// The lambda calls the one-argument overload above, so fields follow the same 32-bit and
// whole-double rules as list elements.
bool Entero(const cloud::Map& campos, const char* nombre, int32_t& out) {
    return Leer(campos, nombre, out, [](const cloud::Value& v) { return Entero(v); });
}

// One unreadable element rejects the whole list. By then `out` has been cleared and may hold the
// elements before it, so a caller must not use it after false; both Desde functions drop their
// record in that case.
bool Enteros(const cloud::Map& campos, const char* nombre, std::vector<int32_t>& out) {
    const cloud::Value* v = Campo(campos, nombre);
    if (!v || !v->IsArray())
        return false;
    out.clear();
    for (const cloud::Value& e : v->AsArray()) {
        auto n = Entero(e);
        if (!n)
            return false;
        out.push_back(*n);
    }
    return true;
}

// Forced codes are returned as they were given, without passing through NormalizarCodigo.
std::string SiguienteCodigo() {
    if (!g_codigosForzados.empty()) {
        std::string c = g_codigosForzados.front();
        g_codigosForzados.pop_front();
        return c;
    }
    return Ctrl_PartidaOnline::ObtIdRandom(Ctrl_PartidaOnline::kLargoCodigo);
}

// An online client is not enough: the player's id must be known as well, because the room stores
// it as `id_creador` and the search for earlier rooms filters on it.
bool Conectado(cloud::Client* client) {
    return client && client->GetConnectionState() == cloud::ConnectionState::Online &&
           !Ctrl_PartidaOnline::ObtIdUsuario().empty();
}

// Sends the same text to the log and to the Aviso signal, so listeners of the signal can show a
// failure even when the caller passed no callback.
void Avisar(const std::string& texto) {
    engine::Log().warn("{}", texto);
    Ctrl_PartidaOnline::Aviso().Emit(texto);
}

// Copies the saved name into the object just before it is written to the cloud, so a name changed
// since the last write is picked up.
void RefrescarNombre() {
    if (Ctrl_PartidaOnline::Instance)
        Ctrl_PartidaOnline::Instance->sNombreUsuario = NombreJugador(PrefsKeys::kNombreSinNombre);
}

// One creation attempt under `codigo`; a code taken by another room is drawn again unless it
// was fixed by the caller.
void IntentarCrear(const std::string& codigoFijo, int32_t intento,
                   const std::function<void(eResultadoCreacion)>& done) {
    cloud::Client* client = Ctrl_PartidaOnline::Cliente();
    // Captures `done` by value because it also runs from the transaction's callback, after this
    // function has returned.
    auto fallar = [done](const std::string& motivo) {
        Avisar("The room could not be created: " + motivo);
        engine::Trace::Emit("room_error", {{"reason", motivo}});
        if (done)
            done(eResultadoCreacion::fallo);
    };
    if (!Ctrl_PartidaOnline::Instance || !Conectado(client)) {
        fallar("not connected");
        return;
    }
    // A fixed code is kept as it is; otherwise each attempt takes a new one, using up a forced
    // code if there are any left.
    const std::string codigo = codigoFijo.empty() ? SiguienteCodigo() : codigoFijo;
    const cloud::Timestamp ahora = Ahora();
    cloud::Map sala{
        {"id", codigo},
        {"id_creador", Ctrl_PartidaOnline::ObtIdUsuario()},
        {"nombre_creador", NombreJugador(PrefsKeys::kNombreNoName)},
        {"nivel_creador", Ctrl_PartidaOnline::NivelJugador() ? Ctrl_PartidaOnline::NivelJugador()() : 1},
        {"iniciado", false},
        {"numeros_salidos", cloud::Array{}},
        {"momento_creacion", ahora},
        {"id_replay", Ctrl_PartidaOnline::ObtIdRandom(Ctrl_PartidaOnline::kLargoCodigo)},
        {"ultima_actualizacion", ahora},
    };
    // Adds premio_line, premio_column and so on, each as an empty map. Empty means unclaimed:
    // TransaccionPremio refuses a room where the field is missing and treats a map with content as
    // taken.
    for (const char* p : kPremios)
        sala[std::string("premio_") + p] = cloud::Map{};
    const std::string ruta = RutaSala(codigo);
    // Created only where no room exists: the read's absence is a precondition of the write.
    client->RunTransaction(
        [ruta, sala](cloud::Transaction& t) -> cloud::Result<cloud::Value> {
            auto actual = t.Get(ruta);
            if (!actual.Ok())
                return actual.Err();
            // A taken code is returned as the value false, not as an error, so the callback can
            // tell it from a failed transaction and draw again.
            if (actual->exists)
                return cloud::Value(false);
            t.Set(ruta, sala, cloud::SetMode::Merge);
            return cloud::Value(true);
        },
        [codigo, codigoFijo, intento, sala, done, fallar](cloud::Result<cloud::Value> r) {
            if (!r.Ok()) {
                fallar(r.Err().code + ": " + r.Err().message);
                return;
            }
            if (!r->IsBool() || !r->AsBool()) {
                engine::Log().info("Room code {} is taken", codigo);
                engine::Trace::Emit("room_taken", {{"code", codigo}});
                // With a fixed code another draw would open a different room from the one asked
                // for, so the caller is told `ocupada` and decides; JugarOtraVez then joins that
                // room.
                if (!codigoFijo.empty()) {
                    if (done)
                        done(eResultadoCreacion::ocupada);
                } else if (intento + 1 < Ctrl_PartidaOnline::kIntentosCodigo) {
                    // The empty first argument makes the next attempt draw a new code. `intento`
                    // starts at 0, so at most kIntentosCodigo codes are tried before this becomes
                    // a failure.
                    IntentarCrear({}, intento + 1, done);
                } else {
                    fallar("every code drawn was taken");
                }
                return;
            }
            Ctrl_PartidaOnline* po = Ctrl_PartidaOnline::Instance;
            if (!po) {
                fallar("the room object is gone");
                return;
            }
            if (GameManager::Instance)
                GameManager::Instance->tipoUsuario = eTipo_usuario::creador;
            // `salaAct` is the document just written; EscribirSalaCreada later reads its "id",
            // which is how the creator's updates find the room.
            po->salaAct = sala;
            po->sIdPartidaAct = codigo;
            engine::Log().info(">Creando sala {}", codigo);
            engine::Trace::Emit("room", {{"code", codigo}, {"role", "creador"}});
            if (GameManager::Instance)
                GameManager::Instance->CambiarEscena("Sala");
            // Must follow the assignment of `sIdPartidaAct`, since AddUsuarioSala returns without
            // writing when the code is empty. The member write is only started here, so `creada`
            // does not mean that it has been accepted.
            Ctrl_PartidaOnline::AddUsuarioSala();
            if (done)
                done(eResultadoCreacion::creada);
        });
}

// Queries one group at a time, each query starting from the callback of the one before. The shared
// pointer keeps the groups alive between callbacks. `primero` is true for the first query only,
// which sends its result to `set`, and later ones go to `add`. With {{""}, {"a", "b"}} the first
// group is skipped and the second one reaches `set`.
void ConsultarGrupos(const std::shared_ptr<std::vector<std::vector<std::string>>>& grupos, size_t i, bool primero,
                     const std::function<void(std::vector<cloud::Map>)>& set,
                     const std::function<void(std::vector<cloud::Map>)>& add) {
    cloud::Client* client = Ctrl_PartidaOnline::Cliente();
    if (!client)
        return;
    // Groups without ids are skipped; the first list shown is still the first group queried.
    while (i < grupos->size() &&
           std::none_of((*grupos)[i].begin(), (*grupos)[i].end(), [](const std::string& s) { return !s.empty(); }))
        ++i;
    // Ends the chain. If no group holds an id, neither `set` nor `add` is ever called.
    if (i >= grupos->size())
        return;
    cloud::Query q;
    q.collection = kSalas;
    cloud::Filter porCreador{"id_creador", cloud::Filter::Op::In, {}};
    // Empty ids are left out of the filter; the skip above ensures that at least one value
    // remains.
    for (const std::string& id : (*grupos)[i])
        if (!id.empty())
            porCreador.values.emplace_back(id);
    q.where.push_back(std::move(porCreador));
    // Rooms whose game has begun are left out; IniciarPartida is what sets this field to true.
    q.where.push_back({"iniciado", cloud::Filter::Op::Equal, {cloud::Value(false)}});
    client->RunQuery(q, [grupos, i, primero, set, add](cloud::Result<cloud::QuerySnapshot> r) {
        // A failed query stops the chain, so later groups are not asked for; lists already
        // delivered stay as they are.
        if (!r.Ok()) {
            engine::Log().warn("Friends' rooms query failed: {}", r.Err().message);
            return;
        }
        std::vector<cloud::Map> lista;
        for (const cloud::Document& d : r->docs)
            lista.push_back(d.fields);
        // An empty list is delivered too, so `set` can clear what was shown before.
        if (primero && set)
            set(std::move(lista));
        else if (!primero && add)
            add(std::move(lista));
        ConsultarGrupos(grupos, i + 1, false, set, add);
    });
}
} // namespace

// ---------------------------------------------------------------- records

std::optional<Usuario> Usuario::Desde(const cloud::Map& campos) {
    // The seven fields read here are required, and one that is missing or of the wrong kind
    // refuses the member. They match what AddUsuarioSala writes, so a change to a name or type
    // must be made in both places.
    Usuario u;
    if (!Texto(campos, "nombre", u.nombre) || !Entero(campos, "nivel", u.nivel) ||
        !Entero(campos, "numCartones", u.numCartones) || !Entero(campos, "avance", u.avance) ||
        !Texto(campos, "idUsuario", u.idUsuario) || !Booleano(campos, "ready", u.ready) ||
        !Enteros(campos, "chat", u.lIdsChats))
        return std::nullopt;
    // The picture's address is worked out from the id and is not read from the document, so this
    // has to come after `idUsuario` is filled.
    u.foto_url = Ctrl_PartidaOnline::ObtFotoUrl(u.idUsuario);
    for (int32_t c : u.lIdsChats)
        engine::Log().debug("Chat {}", c);
    return u;
}

// Besides the field kinds this checks the drawn balls: at most 75 entries, each from 1 to 75. A
// list holding 0 or 76 makes the whole snapshot unreadable, while an empty list, as in a new room,
// is accepted.
std::optional<Sala> Sala::Desde(const cloud::Map& campos) {
    Sala s;
    if (!Texto(campos, "id", s.id) || !Texto(campos, "id_creador", s.id_creador) ||
        !Texto(campos, "id_replay", s.id_replay) || !Booleano(campos, "iniciado", s.iniciado) ||
        !Texto(campos, "nombre_creador", s.nombre_creador) || !Enteros(campos, "numeros_salidos", s.numeros_salidos))
        return std::nullopt;
    // A drawn list that is not a list of balls would be shown and called: refuse the snapshot.
    if (s.numeros_salidos.size() > 75 ||
        std::any_of(s.numeros_salidos.begin(), s.numeros_salidos.end(), [](int32_t n) { return n < 1 || n > 75; }))
        return std::nullopt;
    return s;
}

// Replaces the caller's list completely, so balls it held that are not in this snapshot are lost.
void Sala::ActualizarBingo(std::vector<int32_t>& lBolasSalidas) const { lBolasSalidas = numeros_salidos; }

void Sala::ImprmirInfo() const {
    engine::Log().debug("Sala {} creador {} ({}) iniciado {} replay {} numeros {}", id, id_creador, nombre_creador,
                        iniciado, id_replay, numeros_salidos.size());
}

Escucha& Escucha::operator=(Escucha&& o) noexcept {
    if (this != &o) {
        // Stops the listener held so far, since overwriting its id would leave it running with
        // nothing able to stop it. The self-assignment test protects this step: without it, moving
        // an object onto itself would end its own listener.
        Parar();
        m_id = o.m_id;
        // The source gives up the id, so a later Parar on it does nothing and the listener has one
        // owner.
        o.m_id = -1;
    }
    return *this;
}

// Can be called repeatedly: a negative id means nothing is being listened to, and the id is reset
// after the first call. Without a client the id is simply dropped.
void Escucha::Parar() {
    if (m_id < 0)
        return;
    if (cloud::Client* client = Ctrl_PartidaOnline::Cliente())
        client->StopListening(m_id);
    m_id = -1;
}

// ---------------------------------------------------------------- the object

Ctrl_PartidaOnline& Ctrl_PartidaOnline::Crear(engine::Node& parent) {
    engine::Node& nodo = parent.AddChild("PartidaOnline");
    // Keeps the node through scene changes; the room code lives in this component and must outlast
    // the move to the "Sala" scene.
    engine::SceneManager::DontDestroyOnLoad(nodo);
    // Lets GameManager leave the room through a stored function. SalirPartida is static and checks
    // Instance, so the handler does nothing harmful if it is called after the object has gone.
    GameManager::QuitRoomHandler() = [] { SalirPartida(); };
    return nodo.AddComponent<Ctrl_PartidaOnline>();
}

void Ctrl_PartidaOnline::Awake() {
    // A second object destroys its own node and leaves the first in charge. As Instance still
    // points to the first, OnDestroy of the duplicate neither leaves the room nor clears Instance.
    if (Instance && Instance != this) {
        GetNode().Destroy();
        return;
    }
    Instance = this;
}

void Ctrl_PartidaOnline::OnDestroy() {
    if (Instance == this) {
        // Runs while Instance is still set, because SalirPartida reads the room code through it
        // and would return at once after the reset.
        SalirPartida();
        Instance = nullptr;
    }
}

// Order of choice: null when disconnected, then the client set by hand, then the one of
// CloudServicesManager. Callers must test for null on each call and should not keep the pointer,
// since the answer can change.
cloud::Client* Ctrl_PartidaOnline::Cliente() {
    if (g_desconectado)
        return nullptr;
    if (g_cliente)
        return g_cliente;
    if (Brevant::CloudServicesManager::Instance)
        return Brevant::CloudServicesManager::Instance->app;
    return nullptr;
}

// Also undoes DesconectarCliente. Passing null returns to the client of CloudServicesManager.
void Ctrl_PartidaOnline::EstablecerCliente(cloud::Client* client) {
    g_cliente = client;
    g_desconectado = false;
}

void Ctrl_PartidaOnline::DesconectarCliente() { g_desconectado = true; }

// Returns a reference so that other code can install the function. While it is empty, rooms and
// members are written with level 1.
std::function<int32_t()>& Ctrl_PartidaOnline::NivelJugador() {
    static std::function<int32_t()> nivel;
    return nivel;
}

engine::Signal<const std::string&>& Ctrl_PartidaOnline::Aviso() {
    static engine::Signal<const std::string&> signal;
    return signal;
}

// ---------------------------------------------------------------- codes

std::string Ctrl_PartidaOnline::ObtIdRandom(int32_t largo) {
    // Not the game's seeded generator: a code must not be guessable, and two runs with one seed
    // must not draw the same rooms (nor shift that run's cards).
    static std::mt19937 motor{std::random_device{}()};
    // Both bounds are included, so 0 to 35 covers the 36 characters of kSimbolos; a change to that
    // string must change this range. A `largo` of zero or less gives an empty code.
    std::uniform_int_distribution<int> simbolo(0, 35);
    std::string codigo;
    for (int32_t i = 0; i < largo; ++i)
        codigo.push_back(kSimbolos[simbolo(motor)]);
    return codigo;
}

// Trims blanks at both ends and lowers the case, so " aB3 " becomes "ab3", which is then accepted
// only if its length is kLargoCodigo. A blank or sign inside is refused, not removed. The casts to
// unsigned char are needed because the character functions are undefined for negative values.
std::optional<std::string> Ctrl_PartidaOnline::NormalizarCodigo(const std::string& texto) {
    size_t a = 0;
    size_t b = texto.size();
    while (a < b && std::isspace(static_cast<unsigned char>(texto[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(texto[b - 1])))
        --b;
    std::string codigo;
    for (size_t i = a; i < b; ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (!std::isalnum(c) || c > 127)
            return std::nullopt;
        codigo.push_back(static_cast<char>(std::tolower(c)));
    }
    if (static_cast<int32_t>(codigo.size()) != kLargoCodigo)
        return std::nullopt;
    return codigo;
}

// Replaces codes still waiting; it does not add to them. An empty list goes back to random codes.
void Ctrl_PartidaOnline::ForzarCodigos(std::vector<std::string> codigos) {
    g_codigosForzados.assign(codigos.begin(), codigos.end());
}

// ---------------------------------------------------------------- creating and joining

void Ctrl_PartidaOnline::IntentarBorrarPartidasAnteriores(const std::string& codigo,
                                                          const std::function<void(eResultadoCreacion)>& done) {
    cloud::Client* client = Cliente();
    if (!Instance || !Conectado(client)) {
        Avisar("The room could not be created: not connected");
        if (done)
            done(eResultadoCreacion::fallo);
        return;
    }
    engine::Log().info(">>ObtenerPartidasAnteriores");
    cloud::Query q;
    q.collection = kSalas;
    q.where.push_back({"id_creador", cloud::Filter::Op::Equal, {cloud::Value(ObtIdUsuario())}});
    client->RunQuery(q, [codigo, done](cloud::Result<cloud::QuerySnapshot> r) {
        cloud::Client* c = Cliente();
        if (!r.Ok() || !c) {
            Avisar("The room could not be created: " + (r.Ok() ? std::string("no cloud") : r.Err().message));
            if (done)
                done(eResultadoCreacion::fallo);
            return;
        }
        // The new room is made once the earlier ones are gone, so no guest waits in a room
        // whose creator has moved on.
        auto pendientes = std::make_shared<size_t>(r->docs.size());
        // The counter is shared by the delete callbacks and holds the full number before the first
        // Delete, so creation cannot start early even if a callback runs at once. With three rooms
        // it goes 3, 2, 1, 0 and the last answer creates. The status is not looked at, so a
        // refused deletion counts as an answer too.
        auto crear = [codigo, done] { CrearSala(codigo, done); };
        // With nothing to delete no callback would ever run, so creation is started directly.
        if (*pendientes == 0) {
            crear();
            return;
        }
        for (const cloud::Document& d : r->docs)
            c->Delete(d.path, [pendientes, crear](const cloud::Status&) {
                if (--*pendientes == 0)
                    crear();
            });
    });
}

// An empty `codigo` asks for a drawn code, while any other text must normalize to a valid one. The
// normalized form is what becomes the document's name, so joining with different case finds the
// same room.
void Ctrl_PartidaOnline::CrearSala(const std::string& codigo, const std::function<void(eResultadoCreacion)>& done) {
    std::string fijo;
    if (!codigo.empty()) {
        auto normal = NormalizarCodigo(codigo);
        if (!normal) {
            Avisar("The room could not be created: \"" + codigo + "\" is not a room code");
            if (done)
                done(eResultadoCreacion::fallo);
            return;
        }
        fijo = *normal;
    }
    IntentarCrear(fijo, 0, done);
}

// Reports 1 when the room exists, 0 when it does not or the text is no code, and -1 when the cloud
// could not be asked. The text is checked first, so a malformed code gives 0 even offline. Success
// sets role and code but writes no member document; that is left to AddUsuarioSala.
void Ctrl_PartidaOnline::ComprobarSala(const std::string& codigo, const std::function<void(int32_t)>& SalaEstado) {
    auto normal = NormalizarCodigo(codigo);
    cloud::Client* client = Cliente();
    if (!normal) {
        engine::Log().info("\"{}\" is not a room code", codigo);
        if (SalaEstado)
            SalaEstado(0);
        return;
    }
    if (!client) {
        if (SalaEstado)
            SalaEstado(-1);
        return;
    }
    const std::string c = *normal;
    client->Get(RutaSala(c), [c, SalaEstado](cloud::Result<cloud::DocumentSnapshot> r) {
        if (!r.Ok()) {
            engine::Log().warn("Join check of {} failed: {}", c, r.Err().message);
            if (SalaEstado)
                SalaEstado(-1);
            return;
        }
        if (!r->doc.exists) {
            engine::Log().info("Document {} does not exist!", c);
            if (SalaEstado)
                SalaEstado(0);
            return;
        }
        engine::Log().info("Document {} does  exist!", c);
        // Role and code change only now: a wrong code leaves nothing behind.
        if (GameManager::Instance)
            GameManager::Instance->tipoUsuario = eTipo_usuario::usuario;
        if (Instance) {
            // A guest holds no room document of its own. With `salaAct` empty, EscribirSalaCreada
            // finds no "id" and writes nothing, so a guest cannot overwrite the creator's list of
            // balls.
            Instance->salaAct.clear();
            Instance->sIdPartidaAct = c;
        }
        engine::Trace::Emit("room", {{"code", c}, {"role", "usuario"}});
        if (SalaEstado)
            SalaEstado(1);
    });
}

// Uses the same 1, 0 and -1 as ComprobarSala but leaves role and current code alone, so it can be
// asked before deciding whether to create or join.
void Ctrl_PartidaOnline::ComprobarReplay(const std::string& codigo, const std::function<void(int32_t)>& done) {
    auto normal = NormalizarCodigo(codigo);
    cloud::Client* client = Cliente();
    if (!normal || !client) {
        if (done)
            done(normal ? -1 : 0);
        return;
    }
    const std::string ruta = RutaSala(*normal);
    client->RunTransaction(
        [ruta](cloud::Transaction& t) -> cloud::Result<cloud::Value> {
            auto d = t.Get(ruta);
            if (!d.Ok())
                return d.Err();
            return cloud::Value(d->exists);
        },
        [done](cloud::Result<cloud::Value> r) {
            engine::Log().info(">>ContinueWith");
            if (!done)
                return;
            if (!r.Ok() || !r->IsBool())
                done(-1);
            else
                done(r->AsBool() ? 1 : 0);
        });
}

// Ends in `creada` when this player made the room, `ocupada` when it joined one that existed, and
// `fallo` otherwise. If two players both read 0, one creates and the other's transaction finds the
// room and reports `ocupada`; that player then goes through ComprobarSala, which changes its role
// from creador to usuario.
void Ctrl_PartidaOnline::JugarOtraVez(const std::string& codigoReplay,
                                      const std::function<void(eResultadoCreacion)>& done) {
    auto unirse = [done](int32_t estado) {
        if (done)
            done(estado == 1 ? eResultadoCreacion::ocupada : eResultadoCreacion::fallo);
    };
    ComprobarReplay(codigoReplay, [codigoReplay, done, unirse](int32_t existe) {
        if (existe == 1) {
            ComprobarSala(codigoReplay, unirse);
        } else if (existe == 0) {
            // The first player back creates the room; one who lost that race joins it.
            if (GameManager::Instance)
                GameManager::Instance->tipoUsuario = eTipo_usuario::creador;
            IntentarBorrarPartidasAnteriores(codigoReplay, [codigoReplay, done, unirse](eResultadoCreacion r) {
                if (r == eResultadoCreacion::ocupada)
                    ComprobarSala(codigoReplay, unirse);
                else if (done)
                    done(r);
            });
        } else if (done) {
            done(eResultadoCreacion::fallo);
        }
    });
}

// Writes the player's member document under its own id, so adding the same player twice updates
// one document. `done` receives whether the write was accepted, but it is not called at all when
// there is no room or client.
void Ctrl_PartidaOnline::AddUsuarioSala(const std::function<void(bool)>& done) {
    cloud::Client* client = Cliente();
    if (!Instance || !client || Instance->sIdPartidaAct.empty()) {
        // Nothing was sent, so nothing was refused.
        engine::Log().warn("AddUsuarioSala: no room or no cloud");
        return;
    }
    RefrescarNombre();
    GameManager* gm = GameManager::Instance;
    // The chosen number is limited by ObtNumCartones() and is never below 1: 4 chosen with a limit
    // of 2 gives 2, and 0 chosen gives 1. Without a GameManager it is 1.
    const int32_t cartones = gm ? std::max(1, std::min(gm->numCartones, gm->ObtNumCartones())) : 1;
    const std::string id = ObtIdUsuario();
    cloud::Map miembro{
        {"nombre", Instance->sNombreUsuario},
        {"avance", 0},
        {"nivel", NivelJugador() ? NivelJugador()() : 1},
        {"numCartones", cartones},
        {"idUsuario", id},
        {"momento_union", Ahora()},
        {"chat", cloud::Array{}},
        {"ready", false},
    };
    client->Set(RutaUsuario(Instance->sIdPartidaAct, id), std::move(miembro), cloud::SetMode::Merge,
                [done](const cloud::Status& s) {
                    if (!s.Ok())
                        engine::Log().warn("Member document refused: {}", s.Err().message);
                    if (done)
                        done(s.Ok());
                });
}

// ---------------------------------------------------------------- writes

namespace {
// A write of the creator to the room it created (the code comes from the document it wrote).
void EscribirSalaCreada(cloud::Map campos) {
    cloud::Client* client = Ctrl_PartidaOnline::Cliente();
    if (!Ctrl_PartidaOnline::Instance || !client)
        return;
    const cloud::Map& salaAct = Ctrl_PartidaOnline::Instance->salaAct;
    auto id = salaAct.find("id");
    // Only a player who created the room has this field, so for a guest the write ends here.
    if (id == salaAct.end() || !id->second.IsString())
        return;
    client->Set(RutaSala(id->second.AsString()), std::move(campos), cloud::SetMode::Merge);
}
} // namespace

// Sends the whole list each time, not just the newest ball, so a reader that missed an update is
// complete again after the next one. The time stamp goes in the same write.
void Ctrl_PartidaOnline::ActualizarNumerosSalidos(const std::vector<int32_t>& lBolasSalidas) {
    EscribirSalaCreada({{"numeros_salidos", cloud::Array(lBolasSalidas.begin(), lBolasSalidas.end())},
                        {"ultima_actualizacion", Ahora()}});
}

void Ctrl_PartidaOnline::ActualizarSalaUltimaActualizacion() {
    engine::Log().info(">>>ActualizarSalaUltimaActualizacion");
    EscribirSalaCreada({{"ultima_actualizacion", Ahora()}});
}

// Merge changes this one field and keeps the rest of the room. Once it is true, the search for
// friends' rooms no longer returns this room.
void Ctrl_PartidaOnline::IniciarPartida() {
    cloud::Client* client = Cliente();
    if (!Instance || !client || Instance->sIdPartidaAct.empty())
        return;
    client->Set(RutaSala(Instance->sIdPartidaAct), {{"iniciado", true}}, cloud::SetMode::Merge);
}

namespace {
// Merges into the player's own member document, so a call that sends only "ready" keeps the name,
// cards and chat. It does nothing without a room.
void EscribirMiembro(cloud::Map campos) {
    cloud::Client* client = Ctrl_PartidaOnline::Cliente();
    Ctrl_PartidaOnline* po = Ctrl_PartidaOnline::Instance;
    if (!po || !client || po->sIdPartidaAct.empty())
        return;
    client->Set(RutaUsuario(po->sIdPartidaAct, Ctrl_PartidaOnline::ObtIdUsuario()), std::move(campos),
                cloud::SetMode::Merge);
}
} // namespace

void Ctrl_PartidaOnline::ActualizarNumCartones(int32_t iNumCartones) {
    RefrescarNombre();
    EscribirMiembro({{"numCartones", iNumCartones}});
}

void Ctrl_PartidaOnline::ActualizarReady(bool ready) { EscribirMiembro({{"ready", ready}}); }

// Replaces the stored chat list with the one given, so the caller passes the full list and not
// only the new entry.
void Ctrl_PartidaOnline::ActualziarChat(const std::vector<int32_t>& lIdsChats) {
    EscribirMiembro({{"chat", cloud::Array(lIdsChats.begin(), lIdsChats.end())}});
}

void Ctrl_PartidaOnline::SalirseDeSalaActual() {
    cloud::Client* client = Cliente();
    if (!Instance || !client || Instance->sIdPartidaAct.empty())
        return;
    client->Delete(RutaUsuario(Instance->sIdPartidaAct, ObtIdUsuario()));
}

void Ctrl_PartidaOnline::BorrarSala() {
    cloud::Client* client = Cliente();
    if (!Instance || !client || Instance->sIdPartidaAct.empty())
        return;
    client->Delete(RutaSala(Instance->sIdPartidaAct));
}

// Deletes the player's member document and, for the creator, the room as well. Both deletions read
// `sIdPartidaAct`, so it is cleared only afterwards. The empty code then makes a second call
// return at once, for example when OnDestroy follows the quit handler.
void Ctrl_PartidaOnline::SalirPartida() {
    if (!Instance || Instance->sIdPartidaAct.empty())
        return;
    engine::Log().info("SalirPartida {}", Instance->sIdPartidaAct);
    SalirseDeSalaActual();
    if (GameManager::Instance && GameManager::Instance->tipoUsuario == eTipo_usuario::creador)
        BorrarSala();
    Instance->sIdPartidaAct.clear();
    Instance->salaAct.clear();
}

// ---------------------------------------------------------------- listeners and the claim

Escucha Ctrl_PartidaOnline::ListenSala(const std::string& codigo,
                                       const std::function<void(const std::optional<cloud::Map>&)>& onSnapshot) {
    cloud::Client* client = Cliente();
    if (!client || codigo.empty())
        return {};
    // The returned Escucha holds the listener's id and must be kept by the caller to stop it
    // later. `onSnapshot` is called without a test, so it must not be empty. It gets nullopt when
    // the room does not exist, which is how members learn that it was deleted; errors are only
    // logged.
    return Escucha(client->ListenDocument(RutaSala(codigo), [onSnapshot](cloud::Result<cloud::DocumentSnapshot> r) {
        if (!r.Ok()) {
            engine::Log().warn("Room listener: {}", r.Err().message);
            return;
        }
        engine::Log().debug("Callback received document snapshot. {}", r->doc.path);
        if (r->doc.exists)
            onSnapshot(r->doc.fields);
        else
            onSnapshot(std::nullopt);
    }));
}

// Delivers the changes since the last snapshot together with the current number of members. The
// query is ordered by `momento_union`, the stamp AddUsuarioSala writes, so members come in the
// order they joined.
Escucha Ctrl_PartidaOnline::ListenUsuarios(const std::string& codigo,
                                           const std::function<void(const SnapshotUsuarios&)>& onSnapshot) {
    cloud::Client* client = Cliente();
    if (!client || codigo.empty())
        return {};
    cloud::Query q;
    q.collection = RutaUsuarios(codigo);
    q.orderBy = cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc};
    return Escucha(client->ListenQuery(q, [onSnapshot](cloud::Result<cloud::QuerySnapshot> r) {
        if (!r.Ok()) {
            engine::Log().warn("Member listener: {}", r.Err().message);
            return;
        }
        engine::Log().debug("Callback received document snapshot.");
        engine::Log().debug(">>ListenCambiosUsuarios CAMBIOS!!");
        SnapshotUsuarios s;
        // Counts the documents in the room, readable or not, so it can differ from the number of
        // entries in `cambios`, which holds changes only.
        s.numDocumentos = static_cast<int32_t>(r->docs.size());
        for (const cloud::QueryChange& c : r->changes) {
            engine::Log().debug(">>ListenCambiosUsuarios CAMBIOS!! id:{}", c.doc.path);
            auto u = Usuario::Desde(c.doc.fields);
            if (!u) {
                engine::Log().warn("Member document {} is not readable; skipped", c.doc.path);
                // One unreadable member is left out and the others are still delivered.
                continue;
            }
            CambioUsuario cambio;
            cambio.tipo = c.type == cloud::QueryChange::Type::Added      ? CambioUsuario::Tipo::added
                          : c.type == cloud::QueryChange::Type::Modified ? CambioUsuario::Tipo::modified
                                                                         : CambioUsuario::Tipo::removed;
            cambio.usuario = std::move(*u);
            s.cambios.push_back(std::move(cambio));
        }
        onSnapshot(s);
    }));
}

// Claims a prize for one player. Reading and writing in one transaction keeps two claims from both
// succeeding: for "line", the first finds premio_line empty and writes its id and name, and the
// second finds it filled and gets `tomado`. The id stored is not compared, so repeating one's own
// claim gives `tomado` as well.
void Ctrl_PartidaOnline::TransaccionPremio(const std::string& nombrePremio,
                                           const std::function<void(eResultadoPremio)>& done) {
    engine::Log().info(">>RunTransactionAsync");
    cloud::Client* client = Cliente();
    if (!Instance || !client || Instance->sIdPartidaAct.empty()) {
        if (done)
            done(eResultadoPremio::fallo);
        return;
    }
    // Done before `reclamo` is built, because the claim stores a copy of the name.
    RefrescarNombre();
    const std::string ruta = RutaSala(Instance->sIdPartidaAct);
    const std::string campo = "premio_" + nombrePremio;
    const cloud::Map reclamo{{"usuarioId", ObtIdUsuario()}, {"usuarioNombre", Instance->sNombreUsuario}};
    client->RunTransaction(
        [ruta, campo, reclamo](cloud::Transaction& t) -> cloud::Result<cloud::Value> {
            auto sala = t.Get(ruta);
            if (!sala.Ok())
                return sala.Err();
            if (!sala->exists)
                return cloud::MakeError("not-found", "the room no longer exists");
            auto it = sala->fields.find(campo);
            // A prize name outside kPremios has no field in the room, so it ends as `fallo` and
            // not as a prize already taken.
            if (it == sala->fields.end() || !it->second.IsMap())
                return cloud::MakeError("invalid-argument", "the room has no field " + campo);
            if (!it->second.AsMap().empty())
                return cloud::Value(false);
            t.Update(ruta, {{campo, reclamo}});
            return cloud::Value(true);
        },
        [done](cloud::Result<cloud::Value> r) {
            engine::Log().info(">>ContinueWith");
            if (!done)
                return;
            if (!r.Ok()) {
                engine::Log().info("Claim failed: {}", r.Err().message);
                done(eResultadoPremio::fallo);
            } else {
                // An error was handled above, so false here means that the prize was already
                // claimed.
                done(r->IsBool() && r->AsBool() ? eResultadoPremio::ganado : eResultadoPremio::tomado);
            }
        });
}

// ---------------------------------------------------------------- friends' rooms and the ranking

void Ctrl_PartidaOnline::ObtenerPartidasAmigos(const std::vector<std::vector<std::string>>& grupos,
                                               const std::function<void(std::vector<cloud::Map>)>& set,
                                               const std::function<void(std::vector<cloud::Map>)>& add) {
    engine::Log().info(">>ObtenerPartidasAmigos lListaAmigos {}", grupos.size());
    // The groups are copied into shared storage because the queries go on after this call returns
    // and the caller's vector may be gone by then.
    ConsultarGrupos(std::make_shared<std::vector<std::vector<std::string>>>(grupos), 0, true, set, add);
}

// Counts and traces each request, even when no writer is installed, so the counter tells how often
// an upload was asked for and not how many arrived.
void Ctrl_PartidaOnline::SubirRanking(const std::string& sNombre, int32_t iExp) {
    ++g_subidasRanking;
    engine::Log().info(">>SubirRanking");
    engine::Trace::Emit("ranking_upload", {{"name", sNombre}, {"exp", iExp}});
    if (auto& writer = RankingWriter())
        writer(sNombre, iExp);
}

std::function<void(const std::string&, int32_t)>& Ctrl_PartidaOnline::RankingWriter() {
    static std::function<void(const std::string&, int32_t)> writer;
    return writer;
}

int32_t Ctrl_PartidaOnline::ObtNumSubidasRanking() { return g_subidasRanking; }

std::string Ctrl_PartidaOnline::ObtIdUsuario() { return g_idUsuario; }

void Ctrl_PartidaOnline::EstablecerIdUsuario(std::string idUsuario) { g_idUsuario = std::move(idUsuario); }

// Builds the picture's path from the id: "u7" gives "usuarios_fotos/u7.jpg". Without a client or
// an id the result is empty, so callers must accept a player with no picture.
std::string Ctrl_PartidaOnline::ObtFotoUrl(const std::string& idUsuario) {
    cloud::Client* client = Cliente();
    if (!client || idUsuario.empty())
        return {};
    return client->DownloadUrl("usuarios_fotos/" + idUsuario + ".jpg");
}
