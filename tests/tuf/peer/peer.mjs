// The independent TUF peer of the tests: tuf-js's Updater reads a repository (as npm reads its
// registry's), and @tufjs/models writes one, signed with keys of node's own crypto.
//
//   node peer.mjs verify METADATA_URL TARGETS_URL ROOT_FILE WORK_DIR TARGET...
//       refreshes from ROOT_FILE, downloads each TARGET and checks it; prints what it trusted
//   node peer.mjs make REPO [--consistent] [--expired-timestamp]
//       signs REPO's kelvora-tools-list.json and the files it names into REPO/metadata/
//       (1.root.json is the root for the program)
// The server's certificate is verified against NODE_EXTRA_CA_CERTS, the tests' CA.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import tufjs from "tuf-js";
import models from "@tufjs/models";

const { Updater } = tufjs;
const { Key, MetaFile, Metadata, Root, Signature, Snapshot, TargetFile, Targets, Timestamp } = models;

const SPEC = "1.0.31";

function days(n) {
  return new Date(Date.now() + n * 86400e3).toISOString().replace(/\.\d{3}Z$/, "Z");
}

// An ed25519 key as the metadata names it: its public key in hexadecimal.
function newKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32).toString("hex");
  const fields = { keytype: "ed25519", scheme: "ed25519", keyval: { public: raw } };
  const keyID = crypto.createHash("sha256").update(canonical(fields)).digest("hex");
  return {
    key: new Key({ keyID, keyType: "ed25519", scheme: "ed25519", keyVal: { public: raw } }),
    signer: (data) => new Signature({ keyID, sig: crypto.sign(null, data, privateKey).toString("hex") }),
  };
}

function canonical(value) {
  if (Array.isArray(value)) return "[" + value.map(canonical).join(",") + "]";
  if (value && typeof value === "object") {
    return "{" + Object.keys(value).sort().map((k) => JSON.stringify(k) + ":" + canonical(value[k])).join(",") + "}";
  }
  return JSON.stringify(value);
}

function write(file, metadata) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(metadata.toJSON(), null, 1));
}

function fileMeta(version, bytes) {
  return new MetaFile({ version, length: bytes.length,
                        hashes: { sha256: crypto.createHash("sha256").update(bytes).digest("hex") } });
}

function make(repo, options) {
  const keys = { root: newKey(), timestamp: newKey(), snapshot: newKey(), targets: newKey() };
  const root = new Root({ version: 1, specVersion: SPEC, expires: days(365),
                          consistentSnapshot: options.consistent });
  for (const [role, key] of Object.entries(keys)) root.addKey(key.key, role);
  const rootMeta = new Metadata(root);
  rootMeta.sign(keys.root.signer);
  write(path.join(repo, "metadata", "1.root.json"), rootMeta);

  const list = JSON.parse(fs.readFileSync(path.join(repo, "kelvora-tools-list.json")));
  const paths = ["kelvora-tools-list.json", ...list.tools.map((tool) => tool.rbz_file)];
  const targets = {};
  for (const target of paths) {
    const bytes = fs.readFileSync(path.join(repo, target));
    targets[target] = new TargetFile({ path: target, length: bytes.length,
      hashes: { sha256: crypto.createHash("sha256").update(bytes).digest("hex") } });
    if (options.consistent) {
      const { dir, base } = path.parse(target);
      fs.copyFileSync(path.join(repo, target),
                      path.join(repo, dir, `${targets[target].hashes.sha256}.${base}`));
    }
  }
  const targetsMeta = new Metadata(new Targets({ version: 1, specVersion: SPEC, expires: days(30), targets }));
  targetsMeta.sign(keys.targets.signer);
  const targetsBytes = Buffer.from(JSON.stringify(targetsMeta.toJSON(), null, 1));
  const snapshotMeta = new Metadata(new Snapshot({ version: 1, specVersion: SPEC, expires: days(30),
                                                   meta: { "targets.json": fileMeta(1, targetsBytes) } }));
  snapshotMeta.sign(keys.snapshot.signer);
  const snapshotBytes = Buffer.from(JSON.stringify(snapshotMeta.toJSON(), null, 1));
  const timestampMeta = new Metadata(new Timestamp({
    version: 1, specVersion: SPEC,
    expires: options.expiredTimestamp ? "2026-12-17T00:00:00Z" : days(7),
    snapshotMeta: fileMeta(1, snapshotBytes) }));
  timestampMeta.sign(keys.timestamp.signer);
  const dir = path.join(repo, "metadata");
  fs.writeFileSync(path.join(dir, options.consistent ? "1.targets.json" : "targets.json"), targetsBytes);
  fs.writeFileSync(path.join(dir, options.consistent ? "1.snapshot.json" : "snapshot.json"), snapshotBytes);
  write(path.join(dir, "timestamp.json"), timestampMeta);
}

async function verify(metadataUrl, targetsUrl, rootFile, work, targets) {
  const metadataDir = path.join(work, "metadata");
  const targetDir = path.join(work, "targets");
  fs.mkdirSync(metadataDir, { recursive: true });
  fs.mkdirSync(targetDir, { recursive: true });
  fs.copyFileSync(rootFile, path.join(metadataDir, "root.json"));
  const updater = new Updater({ metadataBaseUrl: metadataUrl, targetBaseUrl: targetsUrl,
                                metadataDir, targetDir });
  await updater.refresh();
  for (const target of targets) {
    const info = await updater.getTargetInfo(target);
    if (!info) throw new Error(`${target} is not among the signed targets`);
    const file = await updater.downloadTarget(info, path.join(targetDir, target.replaceAll("/", "_")));
    console.log(`verified ${target}: ${fs.statSync(file).size} bytes`);
  }
}

const [command, ...args] = process.argv.slice(2);
try {
  if (command === "make") {
    make(args[0], { consistent: args.includes("--consistent"),
                    expiredTimestamp: args.includes("--expired-timestamp") });
  } else if (command === "verify") {
    await verify(args[0], args[1], args[2], args[3], args.slice(4));
  } else {
    throw new Error(`unknown command ${command}`);
  }
} catch (error) {
  console.error(`peer: ${error.message}`);
  process.exit(1);
}
