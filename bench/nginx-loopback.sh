# Sourced by the benchmark scripts: starts nginx in the foreground on a free
# loopback port, serving $work/www with the given default type, logs under
# $work/log. Sets nginx_port and nginx_pid. Usage: start_nginx TYPE
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_nginx() {
  nginx_port=$(free_port)
  cat > "$work/nginx.conf" <<CONF
worker_processes ${NGINX_WORKERS:-4};
pid $work/nginx.pid;
error_log $work/log/nginx-error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log $work/log/nginx-access.log;
  sendfile on;
  keepalive_requests 1000000;
  default_type $1;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" &
  nginx_pid=$!
}
