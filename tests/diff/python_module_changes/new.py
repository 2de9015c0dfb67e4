"""Stock keeping for a small warehouse."""
import json
from dataclasses import dataclass

DEFAULT_LOCATION = "main"
LOW_STOCK_THRESHOLD = 10


@dataclass
class Item:
    sku: str
    name: str
    quantity: int = 0

    def is_low(self):
        return self.quantity < LOW_STOCK_THRESHOLD


class Inventory:
    def __init__(self, location=DEFAULT_LOCATION):
        self.location = location
        self.items = {}

    def add(self, item):
        # Replaces an item with the same SKU.
        self.items[item.sku] = item

    def remove(self, sku):
        return self.items.pop(sku, None)

    def low_stock(self):
        return [item for item in self.items.values() if item.is_low()]


def read_inventory(path):
    with open(path) as handle:
        data = json.load(handle)
    inventory = Inventory(data.get("location", DEFAULT_LOCATION))
    for row in data["items"]:
        inventory.add(Item(row["sku"], row["name"], row.get("quantity", 0)))
    return inventory


def restock(inventory, sku, amount, max_quantity=None):
    item = inventory.items[sku]
    item.quantity += amount
    if max_quantity is not None:
        item.quantity = min(item.quantity, max_quantity)
    return item.quantity


def report(inventory):
    lines = []
    for item in sorted(inventory.items.values(), key=lambda i: i.sku):
        lines.append(f"{item.sku}\t{item.name}\t{item.quantity}")
    return "\n".join(lines)
