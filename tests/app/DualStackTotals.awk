# Per-host totals of a capture by the counting rules, computed independently of the program
# from `tcpdump -e -nn -v -r FILE` output (the end-to-end tests compare them with the
# program's rows). Usage: awk -v first=A.B.C.D -v last=A.B.C.D -f DualStackTotals.awk
BEGIN { split(first, f, "."); split(last, l, ".");
        lo = ((f[1] * 256 + f[2]) * 256 + f[3]) * 256 + f[4];
        hi = ((l[1] * 256 + l[2]) * 256 + l[3]) * 256 + l[4]; }
function num(a,   p) { split(a, p, "."); return ((p[1] * 256 + p[2]) * 256 + p[3]) * 256 + p[4]; }
function inside(a) { return num(a) >= lo && num(a) <= hi; }
function forwarded(a,   q) { split(a, q, ".");
    return q[1] != 0 && q[1] != 127 && !(q[1] == 169 && q[2] == 254) && q[1] < 224; }
function cat(p) {
    if (p == 80 || p == 443) return "Web";
    if (p == 25 || p == 109 || p == 110 || p == 143 || p == 220 || p == 585 || p == 993 || p == 995) return "Mail";
    if (p == 119 || p == 563) return "News";
    if (p == 1214 || p == 4661 || p == 4662 || p == 6346 || p == 6347 || p == 6367 || p == 6426 || p == 6699 || p == 8888) return "Fileshare";
    return "";
}
function count(s, d, tcp, sp, dp, len,   c, t) {
    t = tcp ? "Tcp" : "Udp";
    if (s != "" && d != "") { total[s, "local" t "Up"] += len; total[d, "local" t "Down"] += len; hosts[s]; hosts[d]; return; }
    c = tcp ? cat(dp) : "Udp"; if (c == "") c = cat(sp); if (c == "") c = "Other";
    if (s != "") { total[s, "net" t "Up"] += len; category["Up", c] += len; hosts[s]; }
    else if (d != "") { total[d, "net" t "Down"] += len; category["Down", c] += len; hosts[d]; }
}
function frame(r,   n, m, w, i, type, src, dst, len, tcp, ends, a, b, sp, dp) {
    n = split(r, w, " ");
    src = w[2]; dst = w[4]; sub(/,$/, "", dst);
    # The innermost ethertype is the last one named.
    type = ""; m = r;
    while (match(m, /ethertype [^(]*\(0x[0-9a-f]+\)/)) { type = substr(m, RSTART + RLENGTH - 5, 4); m = substr(m, RSTART + RLENGTH); }
    if (type == "0800") {
        if (!match(r, /[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)? > [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?:/)) return;
        split(substr(r, RSTART, RLENGTH - 1), ends, " > ");
        split(ends[1], a, "."); split(ends[2], b, ".");
        sa = a[1] "." a[2] "." a[3] "." a[4]; da = b[1] "." b[2] "." b[3] "." b[4];
        if (inside(sa)) { if (!(src in router)) host[src] = sa; }
        else if (forwarded(sa)) { router[src] = 1; delete host[src]; }
        if (!match(r, /proto (TCP|UDP) \([0-9]+\), length [0-9]+/)) return;
        tcp = substr(r, RSTART + 6, 3) == "TCP";
        m = substr(r, RSTART, RLENGTH); sub(/.* /, "", m); len = m + 0;
        count(inside(sa) ? sa : "", inside(da) ? da : "", tcp, a[5] + 0, b[5] + 0, len);
        ipv4 += len;
    } else if (type == "86dd") {
        if (!match(r, /next-header (TCP|UDP) \([0-9]+\) payload length: [0-9]+\) [0-9a-f:]+\.[0-9]+ > [0-9a-f:]+\.[0-9]+:/)) return;
        m = substr(r, RSTART, RLENGTH - 1);
        tcp = substr(m, 13, 3) == "TCP";
        split(m, w, ") "); split(w[2], a, ": "); len = 40 + a[2];
        split(w[3], ends, " > ");
        sp = ends[1]; sub(/.*\./, "", sp); dp = ends[2]; sub(/.*\./, "", dp);
        count((src in host) ? host[src] : "", (dst in host) ? host[dst] : "", tcp, sp + 0, dp + 0, len);
        ipv6 += len;
    }
}
/^[^ \t]/ { if (record != "") frame(record); record = $0; next }
{ record = record " " $0 }
END {
    if (record != "") frame(record);
    for (h in hosts) {
        printf "host %s", h;
        split("localTcpUp localTcpDown localUdpUp localUdpDown netTcpUp netTcpDown netUdpUp netUdpDown", k, " ");
        for (i = 1; i <= 8; ++i) printf " %d", total[h, k[i]];
        printf "\n";
    }
    split("Web Mail News Fileshare Udp Other", c, " ");
    for (i = 1; i <= 6; ++i) printf "category %s %d %d\n", c[i], category["Up", c[i]], category["Down", c[i]];
    printf "paths %d %d\n", ipv4, ipv6;
}
