#pragma once
// The online room access object: the one place the game creates, joins and leaves rooms, writes
// its member and ranking documents, follows a room and its members and runs the prize claim.
// It lives for the whole run (a node that survives scene loads); every cloud call returns at
// once and every answer arrives on the main thread.

#include "cloud/protocol/Value.h"
#include "engine/Component.h"
#include "engine/Signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cloud {
class Client;
struct Document;
struct QueryChange;
} // namespace cloud

namespace engine {
class Node;
} // namespace engine

/// A member of an online room as read from its member document.
struct Usuario {
    std::string nombre;
    std::string foto_url;
    int32_t nivel = 1;
    int32_t numCartones = 1;
    int32_t avance = 0;
    std::string idUsuario;
    bool ready = false;
    std::vector<int32_t> lIdsChats;
    /// Not stored: how many entries of lIdsChats this device has shown.
    int32_t chatsPublicados = 0;

    /// The record of a member document's fields; nothing when a field is missing, of another
    /// type or (integers) does not fit in 32 bits.
    static std::optional<Usuario> Desde(const cloud::Map& campos);
};

/// A room as read from its room document.
struct Sala {
    std::string id;
    std::string id_creador;
    std::string id_replay;
    bool iniciado = false;
    std::string nombre_creador;
    /// Newest first, as stored.
    std::vector<int32_t> numeros_salidos;

    /// The record of a room document's fields; nothing when a field is missing, of another type
    /// or a drawn number is not a ball of 1 to 75.
    static std::optional<Sala> Desde(const cloud::Map& campos);
    /// Replaces a drum's drawn list (newest first) with the room's.
    void ActualizarBingo(std::vector<int32_t>& lBolasSalidas) const;
    /// Writes the record to the log.
    void ImprmirInfo() const;
};

/// A change of the member collection, already read into a record (unreadable ones are skipped).
struct CambioUsuario {
    enum class Tipo { added, modified, removed };
    Tipo tipo = Tipo::added;
    Usuario usuario;
};

/// A snapshot of a room's member listener.
struct SnapshotUsuarios {
    std::vector<CambioUsuario> cambios;
    /// Every member document now in the room (readable or not).
    int32_t numDocumentos = 0;
};

/// Outcome of a claim transaction.
enum class eResultadoPremio { ganado, tomado, fallo };

/// Outcome of creating a room.
enum class eResultadoCreacion {
    creada,  ///< the room exists and this device is its creator
    ocupada, ///< a fixed code (replay) was taken by someone else's room
    fallo,   ///< no room: offline, refused, or every drawn code was taken
};

/// Stops a listener when it goes out of scope (or on Parar); no callback runs after that.
class Escucha {
public:
    Escucha() = default;
    explicit Escucha(int64_t id) : m_id(id) {}
    ~Escucha() { Parar(); }
    Escucha(Escucha&& o) noexcept : m_id(o.m_id) { o.m_id = -1; }
    Escucha& operator=(Escucha&& o) noexcept;
    Escucha(const Escucha&) = delete;
    Escucha& operator=(const Escucha&) = delete;
    void Parar();
    bool Activa() const { return m_id >= 0; }

private:
    int64_t m_id = -1;
};

class Ctrl_PartidaOnline : public engine::Component {
public:
    /// The live object, or nullptr. The static calls below work without one where they can.
    static Ctrl_PartidaOnline* Instance;

    /// Room and replay codes: 6 characters of 0-9 and a-z.
    static constexpr int32_t kLargoCodigo = 6;
    /// Codes drawn for one creation before it gives up.
    static constexpr int32_t kIntentosCodigo = 5;

    /// The room document as this device wrote it at creation (creator only).
    cloud::Map salaAct;
    /// The current room code; empty when in no room.
    std::string sIdPartidaAct;
    /// The player's name as last refreshed from the preference "nombre" ("--sinnombre").
    std::string sNombreUsuario;

    /// Creates the object on a node that survives scene loads and makes the application's quit
    /// leave the room.
    static Ctrl_PartidaOnline& Crear(engine::Node& parent);

    /// The cloud client the rooms use: the services' one, or the one set for tests.
    static cloud::Client* Cliente();
    static void EstablecerCliente(cloud::Client* client);
    /// The services are shutting down: from now on the rooms reach no client (listeners still
    /// held by closing scenes are dropped with it).
    static void DesconectarCliente();

    // ---- Codes ----
    /// A random code of `largo` characters of 0-9 and a-z.
    static std::string ObtIdRandom(int32_t largo);
    /// A typed or linked code trimmed and lower-cased; nothing unless it is then 6 characters
    /// of 0-9 and a-z.
    static std::optional<std::string> NormalizarCodigo(const std::string& texto);
    /// Tests only: the next room codes drawn, in order, before the random ones.
    static void ForzarCodigos(std::vector<std::string> codigos);

    // ---- Creating and joining ----
    /// Deletes the rooms this player created before, then creates a new one (CrearSala).
    /// `codigo` fixes the room code (replay); empty: a random one. `done` (optional) hears the
    /// outcome; on success the scene changes to "Sala", on failure the menu stays and the
    /// message signal below says why.
    static void IntentarBorrarPartidasAnteriores(const std::string& codigo = {},
                                                 const std::function<void(eResultadoCreacion)>& done = {});
    /// Creates the room only where none exists, drawing another code when one is taken; the
    /// role becomes creador and the code current once the room exists, then the lobby opens
    /// and the member document is written.
    static void CrearSala(const std::string& codigo = {}, const std::function<void(eResultadoCreacion)>& done = {});
    /// Join check: reads room `codigo` once. Exists: the role becomes usuario and the code
    /// current, then SalaEstado(1). Absent: SalaEstado(0), nothing changed. A read that fails:
    /// SalaEstado(-1), nothing changed. A code that is not valid is answered 0 at once.
    static void ComprobarSala(const std::string& codigo, const std::function<void(int32_t)>& SalaEstado);
    /// Replay check: a transaction that only reads room `codigo`; answers whether it exists
    /// (-1 when the transaction failed).
    static void ComprobarReplay(const std::string& codigo, const std::function<void(int32_t)>& done);
    /// Playing again: the room under the replay code is joined when it exists, else created
    /// under that code by this device; when another player created it meanwhile, it is
    /// joined. `done` hears "creada" (this device created it), "ocupada" (joined: the lobby is
    /// the caller's to open after its card check) or "fallo".
    static void JugarOtraVez(const std::string& codigoReplay, const std::function<void(eResultadoCreacion)>& done);
    /// Writes the local player's member document in the current room; `done` (optional) hears
    /// whether the cloud took it (false: refused, e.g. a full room); without a room or a cloud
    /// nothing is sent and it is not called.
    static void AddUsuarioSala(const std::function<void(bool)>& done = {});

    // ---- Writes of the room and of the own member ----
    static void ActualizarNumerosSalidos(const std::vector<int32_t>& lBolasSalidas);
    static void ActualizarSalaUltimaActualizacion();
    /// The creator starts the game: "iniciado" = true.
    static void IniciarPartida();
    static void ActualizarNumCartones(int32_t iNumCartones);
    static void ActualizarReady(bool ready);
    static void ActualziarChat(const std::vector<int32_t>& lIdsChats);
    static void SalirseDeSalaActual();
    static void BorrarSala();
    /// Leaves the current room: the own member document, and the room when the creator.
    static void SalirPartida();

    // ---- Listeners and the claim ----
    /// Follows room `codigo`: nothing when the document is absent (host left), else its fields.
    /// Failed snapshots are logged and skipped.
    static Escucha ListenSala(const std::string& codigo,
                              const std::function<void(const std::optional<cloud::Map>&)>& onSnapshot);
    /// Follows the members of room `codigo` ordered by "momento_union".
    static Escucha ListenUsuarios(const std::string& codigo,
                                  const std::function<void(const SnapshotUsuarios&)>& onSnapshot);
    /// The claim transaction for the prize field "premio_" + `nombrePremio` of the current room.
    static void TransaccionPremio(const std::string& nombrePremio, const std::function<void(eResultadoPremio)>& done);

    // ---- Friends' rooms and the ranking ----
    /// Open rooms of these friend groups: the first group's list goes to `set`, each further
    /// group's to `add`; groups without ids are not queried; stops at the first failure.
    static void ObtenerPartidasAmigos(const std::vector<std::vector<std::string>>& grupos,
                                      const std::function<void(std::vector<cloud::Map>)>& set,
                                      const std::function<void(std::vector<cloud::Map>)>& add);
    /// Writes the player's ranking document (name and total experience). Without a cloud client
    /// it only logs ">>SubirRanking" and writes nothing.
    static void SubirRanking(const std::string& sNombre, int32_t iExp);

    // ---- Identity ----
    /// The signed-in player's id; empty until the sign-in has succeeded.
    static std::string ObtIdUsuario();
    static void EstablecerIdUsuario(std::string idUsuario);
    /// The public address of a player's photo ("usuarios_fotos/ID.jpg"); empty offline.
    static std::string ObtFotoUrl(const std::string& idUsuario);

    /// The writer SubirRanking hands the document to (installed by the sign-in layer); with
    /// none set nothing is written.
    static std::function<void(const std::string& sNombre, int32_t iExp)>& RankingWriter();
    /// Calls of SubirRanking in this run (diagnostics and tests).
    static int32_t ObtNumSubidasRanking();

    /// The player's level, whole part (installed by the progress side; 1 without one).
    static std::function<int32_t()>& NivelJugador();

    /// Messages for the player about rooms (a creation that failed, a room that is full).
    static engine::Signal<const std::string&>& Aviso();

    void Awake() override;
    void OnDestroy() override;
};
