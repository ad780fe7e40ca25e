// SPDX-License-Identifier: GPL-3.0-or-later
// An sACN desk for the tests, made of the npm `sacn` package: one JSON object
// a line on standard input, one packet each, "ok" on standard output once it
// is sent. Fields: source (a name; each has its own CID and sequence),
// universe, priority, levels (slot 1 first), and, for packets the package has
// no option for, options (0x80 preview, 0x40 terminated), startCode, sequence,
// groupOf (send to another universe's group), to (unicast address). The
// package builds every packet; this script only sets those bytes in it.
'use strict';
const dgram = require('dgram');
const readline = require('readline');
const { Packet } = require('sacn');

const iface = process.argv[2] || '10.99.0.1';
const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
const sequences = new Map();

function cidOf(source) {
  const cid = Buffer.alloc(16);
  Buffer.from(source).copy(cid);
  cid[15] = 0x5a;
  return cid;
}

function send(p) {
  const sequence = p.sequence !== undefined ? p.sequence : sequences.get(p.source) || 0;
  sequences.set(p.source, (sequence + 1) % 256);
  const payload = {};
  (p.levels || []).forEach((level, k) => { payload[k + 1] = level; });
  const buffer = new Packet({
    universe: p.universe, payload, sequence, sourceName: p.source, priority: p.priority || 100,
    cid: cidOf(p.source), useRawDmxValues: true,
  }).buffer;
  if (p.options !== undefined) buffer[112] = p.options;
  if (p.startCode !== undefined) buffer[125] = p.startCode;
  const group = p.groupOf || p.universe;
  const to = p.to || `239.255.${group >> 8}.${group & 0xff}`;
  socket.send(buffer, 5568, to, (error) => {
    process.stdout.write(error ? `error ${error.message}\n` : 'ok\n');
  });
}

socket.bind(0, iface, () => {
  socket.setMulticastInterface(iface);
  socket.setMulticastTTL(1);
  process.stdout.write('ready\n');
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => { if (line.trim()) send(JSON.parse(line)); });
  lines.on('close', () => socket.close());
});
