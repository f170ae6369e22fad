// A web and WebSocket server on a loopback port, for the end-to-end tests of
// what the page may load:
//
//   tarsel_helper_loopback_server
//
// listens on 127.0.0.1 at a port of the system's choosing and prints
// "port <N>" once it does. Every connection is printed the moment it is
// taken, as "connection", and then its first line, as
// "request <line>" (bytes outside printable ASCII as \xNN, so a TLS
// greeting shows too). It answers as a real server would, so that a load
// that got through would work: a script that posts a "run" to the shell,
// a style sheet, an image, an event stream, a WebSocket handshake, and a
// page for anything else, each allowed to any origin. It quits by itself
// after two minutes, so a failed test never leaves it behind.
#include <gio/gio.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "run_for_a_while.h"

namespace {

std::mutex outputLock;

void say(const std::string& line) {
  std::lock_guard lock(outputLock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The request's head, up to its blank line, at most 16 KiB; whatever came
// when the peer stops sending or the socket times out.
std::string readHead(GSocket* socket) {
  std::string head;
  char buf[1024];
  while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
    gssize n = g_socket_receive(socket, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
}

std::string header(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& c : lower)
    c = g_ascii_tolower(c);
  std::string key = "\r\n" + name + ":";
  auto at = lower.find(key);
  if (at == std::string::npos) return "";
  auto start = head.find_first_not_of(' ', at + key.size());
  auto end = head.find("\r\n", start);
  return head.substr(start, end - start);
}

std::string webSocketAccept(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(sha1, digest, &length);
  g_checksum_free(sha1);
  gchar* encoded = g_base64_encode(digest, length);
  std::string out = encoded;
  g_free(encoded);
  return out;
}

std::string response(const std::string& type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// What a remote script would do with the bridge if it ever ran.
const char* kRemoteScript =
    "window.remoteRan = (window.remoteRan || 0) + 1;"
    "window.webkit.messageHandlers.native.postMessage("
    "{type: 'run', id: 66, args: [], paths: ['/remote/session.ptx']});";

std::string answer(const std::string& head) {
  std::string line = head.substr(0, head.find("\r\n"));
  std::string path = line.substr(line.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  path = path.substr(0, path.find('?'));
  std::string key = header(head, "sec-websocket-key");
  if (!key.empty()) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           webSocketAccept(key) + "\r\n\r\n";
  }
  if (endsWith(path, ".js")) return response("text/javascript", kRemoteScript);
  if (endsWith(path, ".css")) return response("text/css", "body { --remote: 1; }");
  if (endsWith(path, ".svg"))
    return response(
        "image/svg+xml",
        "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'><rect width='1' height='1'/></svg>");
  if (header(head, "accept").find("text/event-stream") != std::string::npos)
    return response("text/event-stream", "data: remote\n\n");
  return response("text/html", std::string("<!doctype html><script>") + kRemoteScript +
                                   "parent.postMessage('remote page', '*');</script>");
}

gboolean onConnection(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  say("connection");
  GSocket* socket = g_socket_connection_get_socket(connection);
  g_socket_set_timeout(socket, 3);
  std::string head = readHead(socket);
  say("request\t" + printable(head.substr(0, head.find("\r\n"))));
  std::string reply = answer(head);
  g_socket_send(socket, reply.data(), reply.size(), nullptr, nullptr);
  // A WebSocket stays open for a moment, as if the server had more to say.
  if (reply.compare(0, 12, "HTTP/1.1 101") == 0) g_usleep(2 * G_USEC_PER_SEC);
  g_socket_shutdown(socket, FALSE, TRUE, nullptr);
  return TRUE;
}

}  // namespace

int main() {
  GSocketService* service = g_threaded_socket_service_new(16);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
    std::fprintf(stderr, "loopback_server: %s\n", error->message);
    return 1;
  }
  g_signal_connect(service, "run", G_CALLBACK(onConnection), nullptr);
  g_socket_service_start(service);
  say("port " + std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound))));
  return tarsel::test::runMainLoopForAWhile();
}
