#pragma once
// The ranking panel: the player and the friends by experience, highest first, with position,
// name, level and photo. Fetched once per menu visit, one group of ten ids after another.

#include "engine/Component.h"
#include "social/RankingNube.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_PosRanking : public engine::Component {
public:
    engine::Label* txtNombre = nullptr;
    engine::Label* txtPos = nullptr;
    engine::Label* txtNivel = nullptr;
    engine::Image* imgFoto = nullptr;
    int32_t exp = 0;
    std::string sNombre;

    void Iniciar(const EntradaRanking& dPosRanking, int pos);
    /// Rewrites the number as the bare position (pos from 0, shown from 1).
    void ActualizarPosicion(int pos);
};

class Ctrl_Ranking : public engine::Component {
public:
    static Ctrl_Ranking* Instance;
    static constexpr float kAltoFila = 112.0f;

    /// Parent of the rows; rows are laid out from its top in list order.
    engine::Node* lVertical = nullptr;
    /// Builds one row under lVertical.
    std::function<Ctrl_PosRanking&(engine::Node& padre)> pfPosRanking;
    std::vector<Ctrl_PosRanking*> lPosiciones;
    engine::Node* goVentanaHelp = nullptr;
    /// "Connecting…" until the sign-in, then empty; after 10 s without it, that the cloud cannot be reached.
    engine::Label* txtEstado = nullptr;
    /// More than 6 rows: the list fits its size to the rows and scrolls.
    bool ajusteTamano = false;
    /// All groups have arrived (or the loading stopped).
    bool cargado = false;

    void IniciarRanking(const std::vector<EntradaRanking>& lDicRankins);
    void AddRankingPositions(const std::vector<EntradaRanking>& lDicRankins);
    void OrdenarPosiciones();
    static std::vector<int32_t> OrdenarLista(const std::vector<int32_t>& lPuntos);
    static void MeterOrdenado(std::vector<int32_t>& lOrdenada, int32_t num);
    void ClickBack();
    void ClickMostrarHelp(bool mostrar);

    /// The rows in the order shown (diagnostics, tests).
    std::vector<Ctrl_PosRanking*> FilasEnOrden() const { return m_orden; }

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Pedir();
    Ctrl_PosRanking& NuevaFila(const EntradaRanking& e, int pos);
    void Colocar();
    void Trazar() const;

    std::vector<Ctrl_PosRanking*> m_orden;
    std::shared_ptr<int> m_vivo = std::make_shared<int>(0);
    bool m_pedido = false;
    double m_inicioEspera = -1;
    uint64_t m_frameInicio = 0;
};
