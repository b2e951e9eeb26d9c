"""A loopback HTTPS server for the updater's tests: serves the files of a folder, answers
/redirect-http and /redirect-https/<name> with redirects, and /slow/<length> with a body of that
length sent at 2 bytes per second. Writes its port to a file once ready."""
import http.server
import os
import ssl
import sys
import time

folder, cert, key, port_file = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        port = self.server.server_address[1]
        if self.path.startswith("/redirect-http/"):
            target = f"http://127.0.0.1:{port}/" + self.path[len("/redirect-http/"):]
        elif self.path.startswith("/redirect-https/"):
            target = f"https://127.0.0.1:{port}/" + self.path[len("/redirect-https/"):]
        elif self.path.startswith("/slow/"):
            length = int(self.path[len("/slow/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(length))
            self.end_headers()
            try:
                for _ in range(length):
                    self.wfile.write(b"s")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
            return
        else:
            return super().do_GET()
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
