import os, sys as system
from .models import User, Team as G
from . import *


class Account:
    @property
    def balance(self):
        return self._balance

    @balance.setter
    def balance(self, value):
        if value < 0:
            raise ValueError("negative balance")
        self._balance = value

    def deposit(self, amount):
        self.balance += amount


def _helper(path):
    return os.path.isfile(path)
