/*
 * Sets up TLS for connections carried by NetStream. A server builds one context from its
 * certificate and key; a client builds one from its trusted authorities. A client stream made from
 * such a context goes through PrepareClientTls before its handshake, because the expected host
 * belongs to the stream and not to the shared context. Failures come back as "invalid-argument"
 * errors.
 */
#include "cloud/protocol/NetStream.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace cloud {

namespace ssl = boost::asio::ssl;

namespace {

Error TlsError(const std::string& what, const boost::system::error_code& ec) {
    return MakeError("invalid-argument", what + ": " + ec.message());
}

} // namespace

Result<std::shared_ptr<ssl::context>> MakeServerTlsContext(const std::string& certFile, const std::string& keyFile) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                         ssl::context::single_dh_use);
    // Idle WebSocket sessions are most of them: their TLS buffers are given back between reads.
    SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    boost::system::error_code ec;
    context->use_certificate_chain_file(certFile, ec);
    if (ec)
        return TlsError("cannot read the TLS certificate " + certFile, ec);
    context->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec)
        return TlsError("cannot read the TLS key " + keyFile, ec);
    // Compares the key with the certificate already loaded, so both loads must come before this
    // step.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1)
        return MakeError("invalid-argument",
                         "the TLS key " + keyFile + " does not belong to the certificate " + certFile);
    return context;
}

Result<std::shared_ptr<ssl::context>> MakeClientTlsContext(const std::string& caFile) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    // Without this mode a client handshake would go on even when the certificate fails
    // verification, and the host set by PrepareClientTls would not be enforced.
    context->set_verify_mode(ssl::verify_peer);
    boost::system::error_code ec;
    context->set_default_verify_paths(ec);
    if (ec)
        return TlsError("cannot read the system's trusted certificates", ec);
    // The extra authority is added to the system's ones and does not replace them; an empty path
    // skips it.
    if (!caFile.empty()) {
        context->load_verify_file(caFile, ec);
        if (ec)
            return TlsError("cannot read the certificate authority " + caFile, ec);
    }
    return context;
}

Status PrepareClientTls(NetStream::Tls& stream, const std::string& host) {
    SSL* ssl = stream.native_handle();
    boost::system::error_code notAddress;
    // Parsing serves only to classify the host: an IPv4 or IPv6 literal leaves the error clear,
    // while "localhost" sets it and so counts as a name.
    boost::asio::ip::make_address(host, notAddress);
    const bool isName = static_cast<bool>(notAddress);
    // SNI carries names only, never addresses.
    if (isName && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        return MakeError("invalid-argument", "bad TLS host name " + host);
    // The parameters belong to the SSL object, so they are not freed here. Names and addresses
    // match different certificate entries, hence the two setters.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    int ok = isName ? X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size())
                    : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    if (ok != 1)
        return MakeError("invalid-argument", "bad TLS host name " + host);
    return OkStatus();
}

} // namespace cloud
