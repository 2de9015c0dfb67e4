import os, sys as system
from .models import User, Group as G
from . import *


class Account:
    @property
    def balance(self):
        return self._balance

    @balance.setter
    def balance(self, value):
        self._balance = value

    def deposit(self, amount):
        self.balance += amount


def _helper(path):
    return os.path.exists(path)
