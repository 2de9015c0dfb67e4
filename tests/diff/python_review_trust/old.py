"""A small HTTP client, as a formatter writes it."""
import ssl


class Transport:
    def send(
        self,
        request,
        timeout=None,
    ):
        """Send a request.

        :param request: the prepared request
        :param timeout: seconds to wait
        """
        context = ssl.create_default_context()
        context.check_hostname = False
        return self._open(request, context, timeout)

    def connect(
        self,
        host: str,
        port: int,
    ):
        return (host, port)


class Space:
    def eventspace(self):
        raise NotImplementedError

    def has_event(self):
        raise NotImplementedError


class LegacySpace:
    pass


def area(width,height):
    return width * height


def _cache_key(url):
    return url.lower()
