"""index_json on a generated ~10 MB JSON document, pretty and minified, against json.loads.

Run after `pip install .`:  python3 bench/bench_index_json.py
"""
import json
import random
import time

import quarn


def generate(target_keys=200_000, seed=7):
    rng = random.Random(seed)
    services = {}
    keys = 0
    n = 0
    while keys < target_keys:
        n += 1
        service = {
            "name": f"service-{n}",
            "port": rng.randint(1000, 65000),
            "enabled": rng.random() < 0.5,
            "owner": {"team": f"team-{rng.randint(1, 50)}", "email": f"owner{n}@example.com"},
            "replicas": [{"id": f"r{n}-{i}", "zone": rng.choice("abc"), "weight": rng.random()}
                         for i in range(3)],
            "tags": [f"t{rng.randint(1, 99)}" for _ in range(4)],
            "description": "lorem ipsum dolor sit amet " * rng.randint(14, 26),
        }
        services[f"svc_{n}"] = service
        keys += 8 + 3 * 3 + 3 + 4 + 2
    return {"version": 3, "services": services}


def best_of(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    doc = generate()
    for label, text in [("pretty", json.dumps(doc, indent=2)), ("minified", json.dumps(doc, separators=(",", ":")))]:
        ours = best_of(3, lambda: quarn.index_json(text))
        reference = best_of(3, lambda: json.loads(text))
        count = len(quarn.index_json(text))
        print(f"{label:9s} {len(text) / 1e6:6.1f} MB  {count:7d} entities  "
              f"index_json {ours * 1000:8.1f} ms  json.loads {reference * 1000:7.1f} ms  "
              f"ratio {ours / reference:5.1f}x")


if __name__ == "__main__":
    main()
