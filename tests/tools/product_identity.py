"""The product's identity as the build defines it (product_identity.json in the build folder):
the tests compare what the program and its packages carry with it, never with copies."""
import json


def load(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)
